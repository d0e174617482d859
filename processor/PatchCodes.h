#pragma once
// What a patch document (a preset file or a host's state) is checked against, and what applying one
// reports.

namespace gt
{
// The identifier every patch document carries in deviceProductID; a preset load compares it exactly.
// Fixed for good: presets already saved depend on it.
inline constexpr const char* kProductId = "com.velmor.glimmerhausentessaryn";

// Result codes of applyPatchXml.
namespace patch
{
constexpr int kNoDocument = 0;   // no document, another root or no Properties: nothing changed
constexpr int kApplied = 1;      // preset applied
constexpr int kOtherProduct = 2; // another product's preset: nothing changed
constexpr int kNewerVersion = 4; // applied; made by a newer version
constexpr int kStateMode = 5;    // every host-state read
} // namespace patch
} // namespace gt
