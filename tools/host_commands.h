// The sample host's job commands (open-save, make-sample, demo, outline,
// tree, paints, ticket, render, ...), built as a module of their own that the
// host loads only when one of them runs: `info` then starts without the
// kernel and its libraries.
#pragma once

// The result a command gives when its arguments are not understood; the
// host then prints its usage.
inline constexpr int kHostUsage = 2;

// The name of the module and of its one entry point.
inline constexpr const char* kHostCommandsModule = "libtivane_host_commands.so";
inline constexpr const char* kHostCommandsEntry = "TivaneHostRunJobCommand";

// Runs the job command argv[1] with the host's own arguments; kHostUsage
// when there is no such command or its arguments are wrong.
extern "C" __attribute__((visibility("default"))) int TivaneHostRunJobCommand(int argc,
                                                                              char** argv);
using TivaneHostJobCommand = int (*)(int argc, char** argv);

// Whether the commands print the libraries' start-up and shutdown lines
// (tivane_host --verbose); off until set.
inline constexpr const char* kHostSetVerboseEntry = "TivaneHostSetVerbose";
extern "C" __attribute__((visibility("default"))) void TivaneHostSetVerbose(int verbose);
using TivaneHostSetVerboseFunction = void (*)(int verbose);
