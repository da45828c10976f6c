// Forward declarations of the object database's types, for headers that only
// pass pointers around.
#pragma once

namespace QorDB {

class Tagged;
class Object;
class List;
class Sequence;
class Layer;
class SpatialTree;
class Path;
class Text;
class NamedProperties;
class ObjectCreator;
class ObjectVisitor;
class ListScan;
class queryseq;
class queryspa;
struct ListStack;

}  // namespace QorDB
