#pragma once
// The zk8tool commands that read archives. Each returns the exit status:
// 0 success, 1 failure.

#include "ToolArgs.h"

int Tool_Kind(const SToolArgs& args);
int Tool_List(const SToolArgs& args);
int Tool_Info(const SToolArgs& args);
int Tool_Cat(const SToolArgs& args);
int Tool_Test(const SToolArgs& args);
int Tool_Extract(const SToolArgs& args);
