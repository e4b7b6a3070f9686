/*
 * Turns the errno behind a failed write into a Chinese message saying what the user can do, and
 * keeps the error's own message for any other code.
 */
#include "runtime/write_failure.h"

#include <cerrno>

#include "runtime/file.h"

namespace quillary::runtime {

std::string write_failure_cause(const Error& error) {
  switch (system_errno(error)) {
    case ENOSPC:
      return "磁盘空间不足,请清理磁盘后重试";
    case EDQUOT:
      return "磁盘配额已用完,请清理空间后重试";
    case EFBIG:
      return "文件超过了系统允许的大小";
    case EACCES:
    case EPERM:
      return "没有写入权限,请检查数据文件夹的权限";
    case EROFS:
      return "数据文件夹所在的磁盘是只读的";
    case EIO:
      return "磁盘读写出错,请检查磁盘";
    default:
      return error.message();
  }
}

}  // namespace quillary::runtime
