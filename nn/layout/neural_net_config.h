// The configuration record from which a network is built; the kernel binding
// reads its layer activations, gate activation and merge arity.
#pragma once

#include <quillora/quillora_nn.h>

namespace qu {

// The public records; the kind and flag constants come with them.
using ::NeuralNetConfig;
using ::NeuralSkipPair;

}  // namespace qu
