#pragma once

class QFile;

// Flushes what the program buffers for an open file and has the system put it on the disk,
// so a crash or a power cut cannot take it. False when either step failed.
bool SyncToDisk(QFile& file);
