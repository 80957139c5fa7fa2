#pragma once

namespace ks::platform {

// A starter may close standard input, output or error. The next file opened (a socket of
// the display, say) would then take its place, and log copies meant for standard output
// would land in it or fail. Each closed one is taken by the null device.
void keep_standard_streams_open();

// A page or peer that goes away must not end the program through a signal: writing to it
// fails with an error instead.
void ignore_broken_pipe_signal();

}  // namespace ks::platform
