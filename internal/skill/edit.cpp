/*
 * Implements the store's editing side: the detail view of a skill, plus creating, updating and
 * toggling local skills. Every write checks that writes are enabled and validates its input, then
 * takes write_mu_. It then reads the current file through readManaged, which refuses any skill
 * with a read-only reason, and checks the caller's revision against those bytes. Next it renders
 * the new document, checks its size and replaces the file through atomicWrite. Finally it parses
 * the file again from disk and returns describe's view of it, so the caller gets the revision of
 * what was actually stored.
 */
#include <sys/stat.h>

#include <cerrno>
#include <mutex>

#include <fmt/format.h>

#include "runtime/file.h"
#include "skill/document.h"
#include "skill/errors.h"
#include "skill/loader.h"
#include "skill/paths.h"
#include "skill/rules.h"

namespace quillary::skill {

namespace fs = std::filesystem;

namespace {

// Empty while the context may go on; any error it holds becomes the caller's failure as it stands.
std::optional<runtime::Error> cancelled(const runtime::Context& ctx) { return ctx.err(); }

// Replaces the file through a flushed temporary file in the same folder, so readers never see a
// partial document and a failure leaves the old one.
runtime::Result<void> atomicWrite(const runtime::Context& ctx, const fs::path& path, std::string_view bytes) {
  // This is the last point where a write can be abandoned before the file changes, after
  // validation, rendering and the size check have run.
  if (auto err = cancelled(ctx)) return runtime::fail(*err);
  // New files get mode 0644; a failure keeps its cause and gains a "skill" wrap.
  auto written = runtime::write_file_atomic(path, bytes, static_cast<fs::perms>(0644));
  if (!written) return runtime::fail(written.error().wrap("skill"));
  return {};
}

// Rewrap keeps the cause's code, so callers can still match its kind, while the text names the
// skill rather than the file path.
runtime::Error read_error(std::string_view name, const runtime::Error& cause) {
  return cause.rewrap(fmt::format("skill: read {}: {}", name, cause.message()));
}

// Keeps a failed Create from leaving a half-made skill folder behind.
class FolderRollback {
 public:
  // Holds the folder to remove; an empty path means there is nothing to undo.
  explicit FolderRollback(fs::path folder) : folder_(std::move(folder)) {}
  // The error_code overload keeps a failed removal from throwing out of the destructor; the
  // failure is ignored.
  ~FolderRollback() {
    if (folder_.empty()) return;
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }
  // Called once the document is on disk; clearing the path disarms the destructor.
  void keep() { folder_.clear(); }

 private:
  fs::path folder_;
};

}  // namespace

// All three must hold. For example, a trash path with a limit of 0 still disables writes.
bool Loader::WritesEnabled() const { return !dir_.empty() && !trash_dir_.empty() && max_write_bytes_ > 0; }

// The checks run in this order and the first one that fails wins. For example, a marketplace skill
// on a store with writes off reports "writes_disabled", not "source_managed". readManaged maps
// these exact strings to error kinds, so renaming one changes which error a write reports.
std::string Loader::ReadOnlyReason(const Skill& skill) const {
  if (!WritesEnabled()) return "writes_disabled";
  if (!skill.source_marked) return "source_unmarked";
  if (skill.source != kSourceLocal) return "source_managed";
  if (!validateName(skill.name)) return "invalid_name";
  if (!safeSkillFile(dir_, skill)) return "unsafe_path";
  return {};
}

// Checks the path again and reads the file so the revision is computed over the exact bytes on
// disk. Editable and deletable both follow ReadOnlyReason.
runtime::Result<SkillDetail> Loader::describe(const runtime::Context& ctx, const Skill& skill) const {
  auto file = safeSkillFile(dir_, skill);
  if (!file) return std::unexpected(file.error());
  auto bytes = runtime::read_file(*file, readLimit());
  if (!bytes) return runtime::fail(read_error(skill.name, bytes.error()));
  if (auto err = cancelled(ctx)) return runtime::fail(*err);
  SkillDetail detail;
  detail.skill = skill;
  detail.revision = revision(*bytes);
  detail.read_only_reason = ReadOnlyReason(skill);
  // Chained assignment: both flags take the same value.
  detail.editable = detail.deletable = detail.read_only_reason.empty();
  return detail;
}

// Looks the skill up with a fresh scan and then turns a read-only reason into an error kind. It
// returns the current bytes, for the revision check and for rendering, together with the checked
// file path.
runtime::Result<Loader::Managed> Loader::readManaged(const runtime::Context& ctx, std::string_view name) const {
  if (auto err = cancelled(ctx)) return runtime::fail(*err);
  auto skill = Get(name);
  if (!skill) return runtime::fail(error(Err::NotFound, name));
  std::string reason = ReadOnlyReason(*skill);
  // source_managed and source_unmarked map to SourceReadOnly and writes_disabled maps to
  // WritesDisabled. Any other reason, such as invalid_name or unsafe_path, becomes Invalid with
  // the reason as its detail.
  if (reason == "source_managed" || reason == "source_unmarked") return runtime::fail(error(Err::SourceReadOnly, reason));
  if (reason == "writes_disabled") return runtime::fail(error(Err::WritesDisabled));
  if (!reason.empty()) return runtime::fail(error(Err::Invalid, reason));
  // ReadOnlyReason only tests this as a condition; it is called again here because the path itself
  // is needed for the write.
  auto file = safeSkillFile(dir_, *skill);
  if (!file) return std::unexpected(file.error());
  auto bytes = runtime::read_file(*file, readLimit());
  if (!bytes) return runtime::fail(read_error(name, bytes.error()));
  return Managed{std::move(*bytes), std::move(*file), std::move(*skill)};
}

// A document exactly at the limit passes. With a limit of 40, a 41-byte document fails with the
// detail "41 > 40".
runtime::Result<void> Loader::checkSize(std::string_view document) const {
  if (static_cast<std::int64_t>(document.size()) > max_write_bytes_) {
    return runtime::fail(error(Err::FileTooLarge, fmt::format("{} > {}", document.size(), max_write_bytes_)));
  }
  return {};
}

runtime::Result<SkillDetail> Loader::Detail(const runtime::Context& ctx, std::string_view name) const {
  if (auto err = cancelled(ctx)) return runtime::fail(*err);
  auto skill = Get(name);
  if (!skill) return runtime::fail(error(Err::NotFound, name));
  return describe(ctx, *skill);
}

// Only a name with no entry of any kind is accepted. The folder is made with mkdir, and from that
// point a failure before the document is written removes the folder again.
runtime::Result<SkillDetail> Loader::Create(const runtime::Context& ctx, const Draft& draft) {
  // Checked before the lock, so a store with writes off never waits for a writer.
  if (!WritesEnabled()) return runtime::fail(error(Err::WritesDisabled));
  if (auto ok = validateDraft(draft, true); !ok) return std::unexpected(ok.error());
  // Held through the existence check, mkdir and write, so two Creates of the same name cannot both
  // pass the check.
  std::lock_guard lock(write_mu_);
  if (auto err = cancelled(ctx)) return runtime::fail(*err);
  auto root = ensureRoot(dir_);
  if (!root) return std::unexpected(root.error());

  fs::path folder = *root / draft.name;
  std::error_code ec;
  // symlink_status does not follow links, so a dangling link counts as an existing name.
  fs::file_status existing = fs::symlink_status(folder, ec);
  if (fs::exists(existing)) return runtime::fail(error(Err::AlreadyExists, draft.name));
  // A missing target is the expected case; any other lookup error stops the create.
  if (ec && ec != std::errc::no_such_file_or_directory) {
    return runtime::fail(fsError("lstat", folder, ec).wrap("skill: inspect target"));
  }
  // mkdir makes only this one level and fails on an existing path, so a folder that appeared after
  // the check is never reused.
  if (::mkdir(folder.c_str(), 0755) != 0) {
    return runtime::fail(fsError("mkdir", folder, std::error_code(errno, std::generic_category())).wrap("skill: create directory"));
  }
  // From here every early return, such as a draft over the size limit, removes the new folder.
  FolderRollback rollback(folder);
  // nullopt means no existing document to merge into; the draft alone is rendered.
  auto document = renderDocument(std::nullopt, draft);
  if (!document) return std::unexpected(document.error());
  if (auto ok = checkSize(*document); !ok) return std::unexpected(ok.error());
  if (auto ok = atomicWrite(ctx, folder / kSkillFileName, *document); !ok) return std::unexpected(ok.error());
  // Once keep() has run, a failed reload below still leaves the written skill in place.
  rollback.keep();

  // Read back through the configured root, as a scan reaches it, so the detail's folder matches
  // the listing even when the root is reached through a link.
  auto created = parseFile(cleanPath(dir_) / draft.name / kSkillFileName);
  if (!created) return runtime::fail(created.error().wrap("skill: reload created skill"));
  return describe(ctx, *created);
}

runtime::Result<SkillDetail> Loader::Update(const runtime::Context& ctx, std::string_view name, std::string_view given_revision,
                                            const Draft& draft) {
  if (!WritesEnabled()) return runtime::fail(error(Err::WritesDisabled));
  // An empty draft name means "keep the name"; any other name that differs is refused.
  if (!draft.name.empty() && draft.name != name) return runtime::fail(error(Err::Invalid, "rename is not supported"));
  if (auto ok = validateDraft(draft, false); !ok) return std::unexpected(ok.error());
  // Taken before reading, so the revision check and the write cannot interleave with another
  // writer. Of several updates from one revision, one succeeds and the others conflict.
  std::lock_guard lock(write_mu_);
  auto managed = readManaged(ctx, name);
  if (!managed) return std::unexpected(managed.error());
  // Compares the given revision with the revision of the bytes just read. The header says bare,
  // quoted and weak "W/" forms are accepted.
  if (auto ok = checkRevision(given_revision, managed->bytes); !ok) return std::unexpected(ok.error());

  Draft values = draft;
  // The stored name is always used, even when the draft left the name empty.
  values.name = managed->skill.name;
  // An unset flag keeps the file's current value. For example, a file with
  // disable-model-invocation: true stays true unless the draft sets false.
  if (!values.disable_model_invocation) values.disable_model_invocation = managed->skill.disable_model_invocation;
  // Rendering on top of the current bytes is what keeps frontmatter keys the draft does not know,
  // such as license or metadata.
  auto document = renderDocument(std::string_view(managed->bytes), values);
  if (!document) return std::unexpected(document.error());
  if (auto ok = checkSize(*document); !ok) return std::unexpected(ok.error());
  if (auto ok = atomicWrite(ctx, managed->file, *document); !ok) return std::unexpected(ok.error());

  // Reloads through the scanned folder path rather than the checked file path, matching how a scan
  // reaches the skill.
  auto updated = parseFile(fs::path(managed->skill.dir) / kSkillFileName);
  if (!updated) return runtime::fail(updated.error().wrap("skill: reload updated skill"));
  return describe(ctx, *updated);
}

// No draft is involved, so no draft validation runs. Only the disable-model-invocation key is
// rewritten in the current bytes, and the rest of the document is passed through
// setFrontmatterBool.
runtime::Result<SkillDetail> Loader::SetModelInvocation(const runtime::Context& ctx, std::string_view name,
                                                        std::string_view given_revision, bool disabled) {
  if (!WritesEnabled()) return runtime::fail(error(Err::WritesDisabled));
  std::lock_guard lock(write_mu_);
  auto managed = readManaged(ctx, name);
  if (!managed) return std::unexpected(managed.error());
  if (auto ok = checkRevision(given_revision, managed->bytes); !ok) return std::unexpected(ok.error());
  // The key is spelled with hyphens as it appears in the frontmatter.
  auto document = setFrontmatterBool(managed->bytes, "disable-model-invocation", disabled);
  if (!document) return std::unexpected(document.error());
  if (auto ok = checkSize(*document); !ok) return std::unexpected(ok.error());
  if (auto ok = atomicWrite(ctx, managed->file, *document); !ok) return std::unexpected(ok.error());

  auto toggled = parseFile(fs::path(managed->skill.dir) / kSkillFileName);
  if (!toggled) return runtime::fail(toggled.error().wrap("skill: reload toggled skill"));
  return describe(ctx, *toggled);
}

}  // namespace quillary::skill
