// What the library's modules share: the instance data and the helpers of the standard
// families. The operations themselves are declared in the public header.
#pragma once

#include "racipmi_private.h"
#include "racfamily_ops.h"
