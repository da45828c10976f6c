// Forward declarations of the application core's types, for headers that only
// hold pointers to them (the job record, for one).
#pragma once

namespace TivaneCore {
class BoundingBoxList;
class Collection;
class ColorProfile;
class ColorProfileSet;
class DiskFontList;
class EditHistoryEntry;
class EditHistoryList;
class ErrorReporter;
class EventDispatcher;
class EventParameter;
class EventReceiver;
class FontCaching;
class JobEventParameter;
class MessageLog;
class ObjectFileIDMap;
class TemporaryValueStorage;
class TivaneEventDispatcher;
struct prfpartyp;
template <class First, class Second>
class PairEventParameter;
}  // namespace TivaneCore
