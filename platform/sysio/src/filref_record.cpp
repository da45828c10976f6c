// Records that store file references in files, relative to a base file.
#include <sysio/filref.h>

#include "platform/sysio/src/fil_impl_p.h"

#include <sysio/fil.h>

#include <cstdint>
#include <filesystem>
#include <string>

namespace QorSys {

namespace {

// The limit counts the terminating zero: the writer refuses a path of kMaxText bytes or more, and
// the reader takes at most kMaxText - 1 into its buffers.
constexpr size_t kMaxText = static_cast<size_t>(kFilRefMaxPathBytes);

std::string RecordFolderOf(const std::string& path) {
  // "/a/c/job" gives "/a/c", "/job" gives "/", and a bare "job" gives "", which callers take as no
  // folder.
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return std::string();
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// `ref` relative to the folder of `base` ("../b/x.tif"), or "" when there is
// no usable relative form.
std::string RelativePath(const filref& base, const filref& ref) {
  if (base.isEmpty() || ref.isEmpty()) return std::string();
  const std::string folder = RecordFolderOf(base.getFullPathAsUtf8());
  if (folder.empty()) return std::string();
  // Worked out from the text alone, without following links: "/a/b/x.tif" against "/a/c" gives
  // "../b/x.tif".
  std::string relative =
      std::filesystem::path(ref.getFullPathAsUtf8()).lexically_relative(folder).string();
  // Too long a relative form is dropped, not an error, since the record still carries the absolute
  // path.
  if (relative.size() >= kMaxText) return std::string();
  return relative;
}

int Refuse(fil* file, int code) {
  RaiseFileError(file, code);
  return code;
}

filref OwnReference(const fil* file) {
  filref own;
  filrefnew(&own, file);
  return own;
}

}  // namespace

int filwrirefrel(fil* file, const filref& base, const filref& ref, int relativeFlag) {
  const std::string& absolute = ref.getFullPathAsUtf8();
  // Checked before the first byte goes out, so a refused path leaves no partial record in the
  // file.
  if (absolute.size() >= kMaxText) return Refuse(file, kFilErrBadName);
  const std::string relative = RelativePath(base, ref);
  const int flags = relativeFlag != 0 ? kFilRefRelativePreferred : 0;

  std::string record;
  record.reserve(4 + relative.size() + absolute.size() + 2);
  // Version and flags go high byte first, whatever the host's byte order; `filrearefrel` puts them
  // together the same way.
  record += static_cast<char>(kFilRefRecordVersion >> 8);
  record += static_cast<char>(kFilRefRecordVersion & 0xFF);
  record += static_cast<char>(flags >> 8);
  record += static_cast<char>(flags & 0xFF);
  record += relative;
  record += '\0';
  record += absolute;
  record += '\0';
  return filwri(file, record.data(), static_cast<long>(record.size()));
}

int filwrirefrel(fil* file, const filref& ref) {
  return filwrirefrel(file, OwnReference(file), ref, kFilRefRelativePreferred);
}

// `out` and `absolute` may each be null, and both stay untouched when an error is returned.
int filrearefrel(fil* file, const filref& base, filref* out, filref* absolute) {
  uint8_t head[4];
  if (int code = filrea(file, head, sizeof head)) return code;
  const int version = (head[0] << 8) | head[1];
  const int flags = (head[2] << 8) | head[3];
  if (version != kFilRefRecordVersion) return FilImpl::Fail(file, kFilErrBadRecord);

  char relativeText[kMaxText];
  char absoluteText[kMaxText];
  if (int code = FilImpl::ReadText(file, relativeText, kMaxText, kMaxText - 1)) return code;
  if (int code = FilImpl::ReadText(file, absoluteText, kMaxText, kMaxText - 1)) return code;
  const std::string relative(relativeText);
  const std::string stored(absoluteText);
  // Either text may be empty, but a relative one must not start at the root and an absolute one
  // must.
  if ((!relative.empty() && relative.front() == '/') ||
      (!stored.empty() && stored.front() != '/')) {
    return FilImpl::Fail(file, kFilErrBadRecord);
  }

  filref storedRef;
  storedRef.SetPath(stored);
  filref relativeRef;
  const std::string folder = RecordFolderOf(base.getFullPathAsUtf8());
  if (!relative.empty() && !folder.empty()) {
    // Under the root folder the separator is already there: "/" and "x.tif" give "/x.tif", not
    // "//x.tif".
    relativeRef.SetPath(folder == "/" ? "/" + relative : folder + "/" + relative);
  }

  // The flag only sets which location is tried first; the other remains the fallback.
  const bool relativeFirst = (flags & kFilRefRelativePreferred) != 0;
  const filref* candidates[2] = {relativeFirst ? &relativeRef : &storedRef,
                                 relativeFirst ? &storedRef : &relativeRef};
  const filref* chosen = nullptr;
  for (const filref* candidate : candidates) {
    if (!candidate->isEmpty() && filexist(*candidate)) {
      chosen = candidate;
      break;
    }
  }
  if (chosen == nullptr) {
    // Neither exists: report the preferred location, so the caller can say what is missing.
    chosen = candidates[0]->isEmpty() ? candidates[1] : candidates[0];
  }
  if (out != nullptr) *out = *chosen;
  // The stored absolute path is handed back even when the relative one was chosen.
  if (absolute != nullptr) *absolute = storedRef;
  return kFilErrNone;
}

int filrearefrel(fil* file, filref* out) {
  return filrearefrel(file, OwnReference(file), out, nullptr);
}

// The empty base makes `RelativePath` return "", so the record holds the absolute path alone.
int filwriref(fil* file, const filref& ref) { return filwrirefrel(file, filref(), ref, 0); }

int filrearef(fil* file, filref* out) {
  return filrearefrel(file, OwnReference(file), out, nullptr);
}

}  // namespace QorSys
