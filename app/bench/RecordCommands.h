// The record's commands of the console: --history, --export and
// --import-report. Each opens the record the bench would use (--record, or
// the default file) and ends with a status: 0 done, 1 something could not be
// read or written (said), 2 the record cannot be opened.
#pragma once

struct Options;

// Nothing when the options name none of the commands.
bool IsRecordCommand(const Options& options);
int RunRecordCommand(const Options& options, const char* program);
