// The sample host's artwork: a small job of layers, groups, compounds and
// paths to write, and the printout of a job's layer and object tree.
#pragma once

#include <string>

class jobstr;
namespace QorDB {
class Text;
}

namespace TivaneHost {

// Adds to `job` (whose border is set) a layer "Artwork" with a path of
// Bézier segments, a compound of two paths, a group holding a group and a top
// sequence (a path with a text on it), and the hidden layer "Hidden notes" and locked layer
// "Fixed".
void AddDemoArtwork(jobstr* job);

// Prints the layers of `job` and every object below them, one line each,
// indented by depth: kind, flags, paint and, for paths, the segments; a
// shape's size and a text's characters.
void PrintJobTree(const jobstr* job);

// The characters of a text's stream, without its parameter changes, in
// UTF-8.
std::string TextCharacters(const QorDB::Text& text);

}  // namespace TivaneHost
