/*
 * Turns the DXN service's reply into a table of text variables searched by name. Entries sit in a
 * vector in order of first definition and a hash map holds each name's position, so both must
 * change together. Name searches go through Lookup and differ in how they report an unknown name.
 */
#include <namevars/varitags.h>

#include <stdexcept>

void TName::Add(Entry entry) {
  // The name is copied into the index before the entry is moved. With A and B stored at 0 and 1, a
  // second A overwrites slot 0 and keeps its place.
  const auto [at, added] = mIndex.emplace(entry.name, mEntries.size());
  if (added) {
    mEntries.push_back(std::move(entry));
  } else {
    mEntries[at->second] = std::move(entry);
  }
}

std::vector<std::string> TName::GetTNames() const {
  std::vector<std::string> names;
  names.reserve(mEntries.size());
  for (const Entry& entry : mEntries) names.push_back(entry.name);
  return names;
}

// The pointer reaches into the vector, so a later Add or Clear can invalidate it.
const TName::Entry* TName::Lookup(const std::string& name) const {
  const auto found = mIndex.find(name);
  return found == mIndex.end() ? nullptr : &mEntries[found->second];
}

const TName::Entry& TName::Find(const std::string& name) const {
  if (const Entry* entry = Lookup(name)) return *entry;
  throw std::out_of_range("no text variable \"" + name + "\"");
}

const std::string& TName::GetCategory(const std::string& name) const { return Find(name).category; }
const std::string& TName::GetVisibility(const std::string& name) const {
  return Find(name).visibility;
}

bool TName::ResolveTokenEx(const std::string& token, std::string& value) const {
  const Entry* entry = Lookup(token);
  if (!entry) return false;
  value = entry->value;
  return true;
}

VaritagUtils::VaritagUtils() = default;
VaritagUtils::~VaritagUtils() = default;

void VaritagUtils::DefineVaritags(TName& names, const ZR_TURL& fileURL, const ZR_TDict& jobRecord,
                                  const ZR_TDict& /*productRecord*/) {
  names.Clear();
  if (!mDXN) throw ZR_TValueError("no central file service for the text variables");
  std::string jobId;
  if (const auto id = jobRecord.find("JobId"); id != jobRecord.end()) jobId = id->second.AsString();
  const ZR_TAny reply = mDXN->Call("Varitags", {fileURL, jobId});
  // Filled aside, so an exception midway leaves the caller's table empty rather than partly
  // defined.
  TName defined;
  for (const ZR_TAny& item : reply.AsArray()) {
    const ZR_TDict fields = item.AsDict();
    auto text = [&](const char* key) {
      const auto found = fields.find(key);
      return found == fields.end() ? std::string() : found->second.AsString();
    };
    defined.Add({text("Name"), text("Category"), text("Visibility"), text("Value")});
  }
  names = std::move(defined);
}
