// The input file of the contone fuzz targets: the info stream an input
// gives, padded to one block when tile blocks follow, then up to three tile
// blocks of one fill byte (tile t alternates the fill byte and fill + t).
//
// The file lives on a memory file system where there is one, stays open
// from input to input and is rewritten in place; the temporary files the
// code under test makes go there too. A run of a million inputs then spends
// its time in the readers, not in creating files and writing them to disk.
#pragma once

#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace ContoneFuzz {

// Sends the temporary files of the process to /dev/shm when it can be
// written; once.
inline const char* ScratchFolder() {
  static const std::string folder = [] {
    if (::access("/dev/shm", W_OK) == 0) {
      ::setenv("TMPDIR", "/dev/shm", 1);
      return std::string("/dev/shm");
    }
    const char* tmp = std::getenv("TMPDIR");
    return std::string(tmp != nullptr && *tmp == '/' ? tmp : "/tmp");
  }();
  return folder.c_str();
}

class InputFile {
 public:
  explicit InputFile(const char* prefix) {
    std::string pattern = std::string(ScratchFolder()) + "/" + prefix + "-XXXXXX";
    mFd = ::mkstemp(pattern.data());
    if (mFd >= 0) mPath = pattern;
  }
  ~InputFile() {
    if (mFd >= 0) {
      ::close(mFd);
      ::unlink(mPath.c_str());
    }
  }
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  const std::string& Path() const { return mPath; }

  // Writes the stream `stream` and `tiles` tile blocks of `block` bytes made
  // from `fill`; false when the file cannot be written.
  bool Write(const uint8_t* stream, size_t size, int tiles, size_t block, uint8_t fill) {
    if (mFd < 0 || block > kMaxBlock || tiles < 0 || tiles > 3) return false;
    MakeTiles(block, fill);
    std::array<iovec, 5> parts{};
    int count = 0;
    size_t total = 0;
    auto add = [&](const void* bytes, size_t length) {
      if (length == 0) return;
      parts[static_cast<size_t>(count++)] = {const_cast<void*>(bytes), length};
      total += length;
    };
    add(stream, size);
    if (tiles > 0 && size < block) add(Zeros().data(), block - size);
    for (int t = 0; t < tiles; ++t) add(mTiles[static_cast<size_t>(t)].data(), block);
    size_t done = 0;
    while (done < total) {
      // Skips what an earlier partial write has already put in place.
      std::array<iovec, 5> rest{};
      int restCount = 0;
      size_t skip = done;
      for (int i = 0; i < count; ++i) {
        iovec part = parts[static_cast<size_t>(i)];
        if (skip >= part.iov_len) {
          skip -= part.iov_len;
          continue;
        }
        part.iov_base = static_cast<uint8_t*>(part.iov_base) + skip;
        part.iov_len -= skip;
        skip = 0;
        rest[static_cast<size_t>(restCount++)] = part;
      }
      const ssize_t written = ::pwritev(mFd, rest.data(), restCount, static_cast<off_t>(done));
      if (written <= 0) return false;
      done += static_cast<size_t>(written);
    }
    return ::ftruncate(mFd, static_cast<off_t>(total)) == 0;
  }

 private:
  static constexpr size_t kMaxBlock = 65536;

  static const std::vector<uint8_t>& Zeros() {
    static const std::vector<uint8_t> zeros(kMaxBlock, 0);
    return zeros;
  }

  // The three tile blocks for `block` and `fill`, made again only when
  // either changes.
  void MakeTiles(size_t block, uint8_t fill) {
    if (block == mTileBlock && fill == mTileFill) return;
    for (size_t t = 0; t < mTiles.size(); ++t) {
      std::vector<uint8_t>& tile = mTiles[t];
      tile.resize(block);
      if (block < 2) continue;
      // The two-byte pattern, then doubled by copies: no byte loop, which
      // the fuzzing build's instrumentation would make slow.
      tile[0] = fill;
      tile[1] = static_cast<uint8_t>(fill + t);
      for (size_t done = 2; done < block; done *= 2) {
        std::memcpy(tile.data() + done, tile.data(), std::min(done, block - done));
      }
    }
    mTileBlock = block;
    mTileFill = fill;
  }

  int mFd = -1;
  std::string mPath;
  std::array<std::vector<uint8_t>, 3> mTiles;
  size_t mTileBlock = 0;
  uint8_t mTileFill = 0;
};

}  // namespace ContoneFuzz
