// The byte form of a keyed archive, shared by its writer and its reader: one
// CBOR map
//   "$archiver": "KIV_OCR.keyed", "$version": 3,
//   "$objects": [ [class, key, value, key, value, ...], ... ],
//   "$keys": [ key names ], "$classes": [ class names ],
//   "$top": the top value (a reference, or an array of numbers)
//   "$check": CRC-32 of every byte before this key, the last entry
// Class and key are indices into "$classes" and "$keys". An object's values
// refer to other objects by their index in "$objects" (tag kRefTag, or
// kRefListTag around an array of indices, kRefRunsTag around runs of
// consecutive indices), and only to objects written before it, so references
// can never form a cycle. A scope of shared objects held by another object is
// written in its place as kScopeTag around a byte string that is a whole
// archive of this form (its own tables, its top the scope, its own checksum).
// The reader also takes objects written in place as maps with their class
// under "$class".
#pragma once

#include <cstdint>

namespace keyed_archive::detail {

constexpr const char* kFormatName = "KIV_OCR.keyed";
// Version 3 archives end with "$check"; version 2 ones, which came before,
// have none and are read unchecked.
constexpr uint64_t kFormatVersion = 3;
constexpr uint64_t kTimeTag = 40100;      // [value, timescale, flags, epoch]
constexpr uint64_t kRangeTag = 40101;     // [time, time]
constexpr uint64_t kRectTag = 40102;      // [x, y, width, height]
constexpr uint64_t kSizeTag = 40103;      // [width, height]
constexpr uint64_t kRefTag = 40104;       // object index
constexpr uint64_t kRefListTag = 40106;   // [object index, ...]
constexpr uint64_t kRefRunsTag = 40110;   // [first index, count, ...]: runs of consecutive objects
constexpr uint64_t kShortTimeTag = 40107; // [value, timescale], valid and epoch 0
constexpr uint64_t kDefTag = 40108;       // a text or an array of texts that later values may repeat
constexpr uint64_t kValueRefTag = 40109;  // the n-th value defined so far
constexpr uint64_t kScopeTag = 40111;     // byte string: an archive of its own, whose top object is a scope
constexpr uint64_t kUrlTag = 32;          // the standard URI tag
constexpr uint32_t kNone = 0xffffffffu;
constexpr uint32_t kScopeMark = 0xfffffffeu; // a child written in place as an archive of its own
constexpr int kMaxDepth = 64;

} // namespace keyed_archive::detail
