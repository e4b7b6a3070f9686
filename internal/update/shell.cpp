/*
 * Builds the manager from an UpdaterSetup. Recover runs on every call, even for a copy where
 * updates are off. With checkSoon set, an owned task checks three seconds later unless the
 * manager's life context ends first.
 */
#include "update/shell.h"

namespace quillary::update {

std::shared_ptr<Manager> StartUpdater(const UpdaterSetup& setup) {
  Recover(setup.appDir, setup.stateDir);
  if (!Enabled(setup.appDir)) return nullptr;
  auto m = std::make_shared<Manager>();
  m->AppManifestURL = setup.appManifest;
  m->RagManifestURL = setup.ragManifest;
  m->WebManifestURL = setup.webManifest;
  m->TuningManifestURL = setup.tuningManifest;
  m->Current = setup.version;
  m->AppDir = setup.appDir;
  m->StateDir = setup.stateDir;
  // The prompt the chat actually reads; an empty setting keeps the state folder's default.
  m->TuningPromptPath = setup.systemPromptPath;
  m->OnBeforeRestart = setup.beforeRestart;
  if (setup.checkSoon) {
    Manager* raw = m.get();
    // A raw pointer rather than the shared_ptr, so the manager's own task does not keep the
    // manager alive.
    m->Go([raw] {
      if (!raw->life().wait_for(std::chrono::seconds(3))) raw->CheckNow(raw->life());
    });
  }
  return m;
}

}  // namespace quillary::update
