// The test programs' precompiled header: the toolkit's, and GoogleTest's.
#pragma once

#include "Toolkit.h"

#include <gtest/gtest.h>
