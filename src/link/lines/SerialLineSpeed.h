#pragma once

// The line speed of an open serial device, any speed the driver can make (10400 baud is not
// one of the classic rates). Unix only.
namespace SerialLineSpeed {

// Asks the driver for `baud`, input and output alike; false when it refuses.
bool Set(int fd, int baud);
// The output speed the driver reports it is using now; -1 when it will not say. A USB bridge
// may put a speed it can make in place of the one asked for and still report success.
int Read(int fd);

} // namespace SerialLineSpeed
