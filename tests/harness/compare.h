// Byte-exact comparisons with messages a person can read: where two byte
// strings first differ, shown as code page 866 text with the control
// characters spelled out, and which entries of two tree snapshots differ.
#pragma once

#include <gtest/gtest.h>

#include <string_view>

#include "harness/temp_tree.h"

namespace zelm::test {

// Code page 866 bytes as UTF-8, with \r \n \t \b and other control bytes
// written as escapes: for messages only.
std::string Readable(std::string_view dos);

// Succeeds when `actual` holds exactly the bytes of `expected`.
::testing::AssertionResult SameBytes(std::string_view expected,
                                     std::string_view actual);

// Succeeds when `actual` begins with the bytes of `prefix`.
::testing::AssertionResult StartsWithBytes(std::string_view prefix,
                                           std::string_view actual);

// Succeeds when both snapshots hold the same entries with the same kind,
// bytes and mode; an expected entry without a mode takes any mode that has
// the owner's write bit.
::testing::AssertionResult SameTree(const TreeSnapshot& expected,
                                    const TreeSnapshot& actual);

}  // namespace zelm::test
