// Settling the write a flush had in progress when its process ended.
#pragma once

#include <string>
#include <vector>

#include "format/FileNames.h"
#include "platform/Env.h"
#include "storage/LineBatch.h"
#include "storage/PendingStore.h"

namespace Pellix {

// Settles the write that `store` records as in progress, in the line file it names among the
// storage's files (those whose names begin with `base` in `folder`): marks done the lines of
// `lines` (the store's pending lines, in draw order) that the write put whole into the file, cuts
// off a line it left unfinished at the file's end, and clears the record. Lines of no pending
// record in between (lines the process held on the heap) are passed over; a write whose file is
// gone counts as not made.
void SettleInterruptedWrite(Env& env, const FilePath& folder, const std::string& base,
                            PendingStore& store, const std::vector<LineRef>& lines);

}  // namespace Pellix
