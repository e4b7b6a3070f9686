#pragma once
// Moving a skill folder into the trash: a rename when both lie on one file system, else a copy
// followed by removal of the original. Links are recreated as links and never followed.

#include <filesystem>

#include "runtime/context.h"
#include "runtime/error.h"

namespace quillary::skill {

// Moves the folder `from` to `to`. When the copy fails, the partial copy is removed and `from`
// is untouched; when removing `from` after a whole copy fails, the copy stays in place (every
// file survives in one of the two places) and the error is returned.
runtime::Result<void> moveTree(const runtime::Context& ctx, const std::filesystem::path& from,
                               const std::filesystem::path& to);

// Copies the tree `from` to `to`, depth first in name order, with the entries' permission bits.
// Only folders, regular files and links are copied; any other kind of file fails the copy.
runtime::Result<void> copyTree(const runtime::Context& ctx, const std::filesystem::path& from,
                               const std::filesystem::path& to);

}  // namespace quillary::skill
