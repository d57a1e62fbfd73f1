// Settling the write a flush had in progress when its process ended.
#pragma once

#include <memory>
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
// gone counts as not made. `ownStore`: the store is this process's, at its end, and the file is
// cut back through a copy of a handle of this process that holds it (Env::AdoptStrayLineFile).
void SettleInterruptedWrite(Env& env, const FilePath& folder, const std::string& base,
                            PendingStore& store, const std::vector<LineRef>& lines,
                            bool ownStore = false);

// Opens the line file at `path` for appending, or, when `adoptHolder` and a handle of this
// process holds it, writes through a copy of that handle (the end of a process whose threads
// were stopped).
Status OpenLineFileOrHolder(Env& env, const FilePath& path, bool adoptHolder,
                            std::unique_ptr<WritableFile>* file);

}  // namespace Pellix
