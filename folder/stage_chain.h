#pragma once
// The folder job's names for the pipeline chain helpers of kiln.

#include "kiln/stream/stage_chain.h"

namespace folderjob {

using kiln::stream::CollectFailures;
using kiln::stream::EndChain;
using kiln::stream::FileFailure;

}  // namespace folderjob
