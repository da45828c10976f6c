// The parameter tree of a job: named values (variable data) that texts,
// paints, separations, pictures and object creators refer to by a 32-bit
// parameter id.
//
// Every job owns one root `parstr`. Child 0 of the root is the user group;
// its children are the user parameters, addressed by their index (ids 1 to
// 0xFFFFFF). Every other node is a path parameter, addressed by the child
// indexes along its path, one byte per level from the top (ids from
// 0x01000000). Nodes are never removed: deleting only marks a node, so ids
// stay valid for the job's lifetime.
//
// A value is kept as a token stream (the stored form) and as an evaluated
// `Value` (the form readers use). Token stream codes, in memory:
//   235  number: int32 integer part, int32 fraction x 1e9 (machine order)
//   236  distance: int32 job units (machine order)
//   246  text: UTF-8 bytes, NUL
//   255  end of the stream
//   0..199  parameter reference: the code is the id's top byte, its three
//           lower bytes follow, most significant first
//   200..254 (others)  single-byte codes, carried through
// Readers of a stream never go past its stored length, whatever the bytes.
//
// One calling thread: nothing here is guarded.
#pragma once

#include <kernel/kernel_export.h>

#include <appcore/event_dispatcher.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class jobstr;
class cliboatyp;

// Token codes of a parameter value.
inline constexpr unsigned char kTokenNumber = 235;
inline constexpr unsigned char kTokenDistance = 236;
inline constexpr unsigned char kTokenText = 246;
inline constexpr unsigned char kTokenEnd = 255;
// Codes below this one start a four-byte parameter reference.
inline constexpr unsigned char kTokenFirstCode = 200;

// Parameter ids of the tree's fixed places.
inline constexpr int32_t kUserParameterLast = 0xFFFFFF;
inline constexpr int32_t kServerNodeId = 0x0B000000;
inline constexpr int32_t kServerNodeMask = static_cast<int32_t>(0xF4FFFFFFu);
inline constexpr int32_t kSeparationParameterBit = 0x02000000;
inline constexpr int32_t kSeparationRelativeBit = 0x00800000;
inline constexpr int32_t kSeparationParametersBase = 0x02010000;
inline constexpr int32_t kPrintingMethodsBase = 0x02020000;
inline constexpr int kPrintingMethodCount = 64;
inline constexpr int32_t kJobVersionParameter = 0x01020000;

// The evaluated value of a token stream: none, a text (pointing into the
// node's token buffer, valid until the next setter), a distance in job units
// or a number.
class KERNEL_API Value {
 public:
  enum Type : int32_t { kNone = 0, kText = 1, kDistance = 2, kNumber = 3 };

  Value() = default;

  // Evaluates the stream `tokens` of `length` bytes: with `multi` false only
  // the first token, otherwise every token up to the end code; the last
  // token read decides. References and single-byte codes make the value
  // none. A stream cut off inside a token ends there.
  void evaluate(const unsigned char* tokens, size_t length, bool multi);

  int32_t GetType() const { return mType; }
  bool IsNone() const { return mType == kNone; }

  // The text; a distance or number formatted into one library-wide buffer
  // that the next call overwrites; "" for none.
  const char* getString() const;
  // The text, or the distance or number formatted for display (a number
  // right-aligned to 5 characters, "   12").
  std::string getScreenString() const;
  // The value in job units / as a number; positive infinity for none and
  // for a text that does not parse.
  double getDistance() const;
  double getDouble() const;

 private:
  void setString(const char* text);
  void setDistance(double distance);
  void setDouble(double number);

  int32_t mType = kNone;
  union {
    const char* mText;
    double mNumber = 0.0;
  };
};

// One node of a job's parameter tree. Owns its children and its token buffer.
class KERNEL_API partyp {
 public:
  explicit partyp(std::string key = {});
  virtual ~partyp();
  partyp(const partyp&) = delete;
  partyp& operator=(const partyp&) = delete;

  // Workflow-server category; 0 for a plain node.
  virtual int GetKXParameter() const;
  // The key under which the parameter is stored in the job file.
  virtual std::string GetTivaneFileKey() const;
  virtual bool IsKexelParameter() const;
  // The value as text; "" when the node is disabled.
  virtual std::string GetStringValue() const;
  // Not deleted, a non-empty key and a value.
  virtual bool Exists() const;

  const std::string& GetKey() const { return key; }
  void SetKey(const std::string& newKey) { key = newKey; }
  void SetEnabled(bool on) { enabled = on ? 1 : 0; }

  // ---- Values: every setter replaces the stream and evaluates it ----
  // Both store 246, the text up to its first NUL, NUL, 255.
  void SetStringValue(std::string_view text);
  void Tokenize(std::string_view text);
  // 235, iround(x), iround((x - iround(x)) x 1e9), 255.
  void SetDouble(double x);
  // 236, d, 255.
  void SetDistance(int d);
  // Stores a copy of `length` bytes taken as they are.
  void SetTokens(const unsigned char* src, size_t length);
  // Takes the stream and the value away: the parameter is again one that
  // never had a value.
  void ClearValue();
  // Null when the parameter never had a value.
  const unsigned char* GetTokens() const { return tokens.get(); }
  size_t GetTokenLength() const { return tokenLength; }
  // Evaluates the stored stream again (nothing without one).
  void Evaluate();
  std::string GetScreenString() const { return value.getScreenString(); }
  double GetDouble() const { return value.getDouble(); }
  double GetDistance() const { return value.getDistance(); }
  // The stream as text: the text of the last value token before the first
  // reference or other code ("" without tokens); numbers as the screen
  // text writes them.
  std::string Detokenize(bool multi) const;
  bool IsNone() const { return value.IsNone(); }
  const Value& GetValue() const { return value; }

  // ---- Children ----
  // The id, relative to this node, of the first live descendant with `key`
  // (exact, else ignoring case); `shift` is the bit position of this level
  // (24 from the root, 0 for the user group). 0 when not found.
  int FindParameter(std::string_view searched, int shift) const;
  void AddChild(std::unique_ptr<partyp> child);
  // Null when out of range.
  partyp* GetChild(int index) const;
  int GetChildCount() const { return static_cast<int>(children.size()); }

  // Fields, in the order of the record.
  int32_t groupId = 0;
  int32_t nextId = 0;
  int32_t fileId = 0;
  uint8_t hidden = 0;
  uint8_t multiToken = 0;
  uint8_t deleted = 0;
  uint8_t system = 0;
  uint8_t enabled = 1;
  std::string childElementName;
  std::string name;
  std::string key;
  std::unique_ptr<unsigned char[]> tokens;  // tokenLength bytes and a NUL guard
  size_t tokenLength = 0;
  std::vector<std::unique_ptr<partyp>> children;
  Value value;

 private:
  void TakeTokens(std::unique_ptr<unsigned char[]> buffer, size_t length);
};

// The root of a job's tree (key "Root"): the user group with its
// placeholder, the artwork-update state and the printing-method maps.
class KERNEL_API parstr : public partyp {
 public:
  parstr();
  ~parstr() override;

  partyp* GetUserGroup() const { return GetChild(0); }

  // The user id of a printing-method path id; other ids unchanged.
  int GetUserParameterIDForTivaneID(int id) const;
  // The path id of a printing-method key; 0 when not one.
  int GetTivaneIDForUserParameterKey(const std::string& userKey) const;
  // The number text ("1" to "64") of a printing-method key; "" when not one.
  std::string GetTivaneKeyForUserParameterKey(const std::string& userKey) const;
  // Creates (or finds again) the 64 printing-method parameters and fills
  // the three maps.
  void BuildPrintingMethodsUserIDs(jobstr* job);

  int32_t updateState = 0;
  std::vector<int32_t> pendingIds;
  // Counts the artwork updates that replaced objects or may have let
  // separations follow their parameters (see TivaneLib::ArtworkParameterUpdates).
  uint32_t artworkUpdates = 0;
  uint8_t kxParametersCreated = 0;
  uint8_t kxProductParametersCreated = 0;
  uint8_t active = 1;
  std::map<std::string, int32_t> userKeyToTivaneId;
  std::map<std::string, std::string> userKeyToTivaneKey;
  std::map<int32_t, int32_t> tivaneIdToUserId;
};

namespace TivaneLib {

// Per-job parameter settings, stored as the last byte of the parameter block.
class KERNEL_API QorLinkInfo {
 public:
  bool GetScaleTextToFit() const { return scaleTextToFit; }
  void SetScaleTextToFit(bool on) { scaleTextToFit = on; }

  bool scaleTextToFit = false;
};

// Process-wide dispatcher of notifications about parameters (for example
// 'FtTx' after an artwork undo or redo). Made on first use.
class KERNEL_API QorLinkController : public TivaneCore::EventDispatcher {
 public:
  static QorLinkController& Instance();

 private:
  QorLinkController() = default;
};

}  // namespace TivaneLib

// ---- Ids ----
KERNEL_API bool isUserParameter(int id);
// (0x20101 + s) << 8, s taken modulo 2^24.
KERNEL_API int getIndexedSeparationParID(int slot);
// Rewrites a separation-relative id (bits 0x02000000 and 0x00800000) into
// the tree's form; other ids unchanged.
KERNEL_API int RewriteSeparationRelativeID(const jobstr* job, int id);

// ---- Finding ----
// The node of an id or null; never creates nodes. 0 is the user group.
KERNEL_API partyp* parpoi(const jobstr* job, int id);
// The id names a live node with a value (a path through a deleted node does not).
KERNEL_API bool parexists(const jobstr* job, int id);
// The user parameter with that key (ignoring case), 0 when none.
KERNEL_API int parFindID(const jobstr* job, const std::string& key);
// The nearest named ancestor of a path id's node, creating missing nodes on
// the way; null when none (the root is never returned).
KERNEL_API partyp* GetParentParameter(const jobstr* job, int pathId);
KERNEL_API int GetUserParameterIDForTivaneID(const jobstr* job, int id);

// ---- Creating and changing ----
// Finds or creates a parameter and returns its id. Id 0: the user parameter
// named `key`, created when missing or when `key` is empty. A user id: the
// parameter gets `key` (nothing when no such node). A path id: missing
// nodes on the way become placeholders; the final node is undeleted and
// gets `key`, `name` and `kind` as its hidden flag.
KERNEL_API int parkey(jobstr* job, int id, const std::string& key, const std::string& name,
                      int kind);
// Appends `node` to the user group; returns its index, -1 without a tree,
// 0 (nothing appended) when the group already holds 0xFFFFFF parameters.
KERNEL_API int AddUserParameter(jobstr* job, std::unique_ptr<partyp> node);
KERNEL_API void DeleteParameter(jobstr* job, int id);
KERNEL_API void UndeleteParameter(jobstr* job, int id);
// Copies a user parameter of `source` into `target` (found again by key
// there); returns its id in `target`. Other ids are returned unchanged.
KERNEL_API int partopar(const jobstr* source, jobstr* target, int id);
// The same from the clipboard context's source job into its destination
// job; the id unchanged without a context.
KERNEL_API int partopar(int id, const cliboatyp* clip);

// ---- Values (the id must name a node; 0 or infinity otherwise) ----
KERNEL_API double parvaldou(const jobstr* job, int id);
KERNEL_API double parvaldis(const jobstr* job, int id);
// Degrees to radians with the constant 3.14159265.
KERNEL_API double parvalang(const jobstr* job, int id);
// A percentage as a factor.
KERNEL_API double parvalsca(const jobstr* job, int id);
// "" when the id names no node.
KERNEL_API std::string GetParameterStringValue(const jobstr* job, int id);
