// URLs of the workflow server, split into protocol, host and path:
// "smb://server/share/job.pdf" has the protocol "smb", the host "server" and
// the path "share/job.pdf" (without the slash that separates it from the
// host).
#pragma once

#include <basetypes/basetypes_export.h>

#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

class BASETYPES_API ZR_TURLError : public std::invalid_argument {
 public:
  explicit ZR_TURLError(const std::string& message);
  ~ZR_TURLError() override;
};

class BASETYPES_API ZR_TURL {
 public:
  // An empty URL.
  ZR_TURL();
  // Parses "protocol://host[/path]". The protocol is a letter followed by
  // letters, digits, '+', '-' or '.'; the host runs up to the next '/' and may
  // be empty ("file:///tmp"); the path is the rest. "//host[/path]" (a
  // network-path reference) has no protocol. An empty text gives an
  // empty URL. Throws ZR_TURLError for any other text and for texts with
  // control characters.
  explicit ZR_TURL(std::string_view text);

  bool IsEmpty() const { return mProtocol.empty() && mHost.empty() && mPath.empty(); }

  const std::string& GetProtocol() const { return mProtocol; }
  const std::string& GetHost() const { return mHost; }
  const std::string& GetPath() const { return mPath; }
  void SetProtocol(std::string protocol) { mProtocol = std::move(protocol); }
  void SetHost(std::string host) { mHost = std::move(host); }
  // A leading '/' is dropped.
  void SetPath(std::string path);

  // "protocol://host/path" ("protocol://host" without a path; empty for an
  // empty URL). With `decode` true, %XX escapes are replaced by the bytes they
  // stand for; with false the text is given as stored.
  std::string ToString(bool decode) const;

  friend bool operator==(const ZR_TURL&, const ZR_TURL&) = default;

 private:
  std::string mProtocol;
  std::string mHost;
  std::string mPath;
};
