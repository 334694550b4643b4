#pragma once
// zk8tool pack: makes a ZK8 book of files and folders with the ZK8 writer.

#include "ToolArgs.h"

// Returns the exit status: 0 success, 1 failure.
int Tool_Pack(const SToolArgs& args);
