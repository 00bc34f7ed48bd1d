#pragma once

#include <string>
#include <string_view>

// The names under which the stand-in host records its calls in the ledger
// and under which the fault plan makes them fail. Tests and tools name a
// call through these constants; the fault plan rejects any other name.
namespace lumenrake::sim::call {

// Callbacks of the input record.
inline constexpr std::string_view kCheckoutParam = "checkout_param";
inline constexpr std::string_view kCheckinParam = "checkin_param";
inline constexpr std::string_view kAddParam = "add_param";
inline constexpr std::string_view kRegisterUi = "register_ui";
inline constexpr std::string_view kDictionaryRegister = "dictionary_register";
inline constexpr std::string_view kDictionaryLookup = "dictionary_lookup";
inline constexpr std::string_view kDictionaryRelease = "dictionary_release";
// Utility callbacks.
inline constexpr std::string_view kFill = "fill";
inline constexpr std::string_view kNewHandle = "new_handle";
inline constexpr std::string_view kDisposeHandle = "dispose_handle";
inline constexpr std::string_view kAbsolute = "absolute";
inline constexpr std::string_view kFormat = "format";
inline constexpr std::string_view kCopy = "copy";
// Suite access; the qualifier is the suite's name.
inline constexpr std::string_view kAcquireSuite = "acquire_suite";
inline constexpr std::string_view kReleaseSuite = "release_suite";
// Suite operations.
inline constexpr std::string_view kChannelCount = "channel_count";
inline constexpr std::string_view kChannelFind = "channel_find";
inline constexpr std::string_view kChannelCheckout = "channel_checkout";
inline constexpr std::string_view kChannelCheckin = "channel_checkin";
inline constexpr std::string_view kInfoDrawText = "info_draw_text";
inline constexpr std::string_view kUpdateParamUi = "update_param_ui";
inline constexpr std::string_view kGetEffectLayer = "get_effect_layer";
inline constexpr std::string_view kGetLayerSourceItem = "get_layer_source_item";
inline constexpr std::string_view kGetItemKind = "get_item_kind";
inline constexpr std::string_view kGetProject = "get_project";
inline constexpr std::string_view kGetProjectDepth = "get_project_depth";
// Render callbacks.
inline constexpr std::string_view kCheckoutLayer = "checkout_layer";
inline constexpr std::string_view kCheckoutLayerPixels =
    "checkout_layer_pixels";
inline constexpr std::string_view kCheckinLayerPixels = "checkin_layer_pixels";
inline constexpr std::string_view kCheckoutOutput = "checkout_output";
// Event callbacks.
inline constexpr std::string_view kWindowToSource = "window_to_source";
inline constexpr std::string_view kCompToLayer = "comp_to_layer";
// The registration callback.
inline constexpr std::string_view kRegisterEffect = "register_effect";

inline constexpr std::string_view kAll[] = {
    kCheckoutParam,
    kCheckinParam,
    kAddParam,
    kRegisterUi,
    kDictionaryRegister,
    kDictionaryLookup,
    kDictionaryRelease,
    kFill,
    kNewHandle,
    kDisposeHandle,
    kAbsolute,
    kFormat,
    kCopy,
    kAcquireSuite,
    kReleaseSuite,
    kChannelCount,
    kChannelFind,
    kChannelCheckout,
    kChannelCheckin,
    kInfoDrawText,
    kUpdateParamUi,
    kGetEffectLayer,
    kGetLayerSourceItem,
    kGetItemKind,
    kGetProject,
    kGetProjectDepth,
    kCheckoutLayer,
    kCheckoutLayerPixels,
    kCheckinLayerPixels,
    kCheckoutOutput,
    kWindowToSource,
    kCompToLayer,
    kRegisterEffect,
};

// Whether `name` is one of the calls above.
constexpr bool known(std::string_view name) {
  for (std::string_view n : kAll) {
    if (n == name) return true;
  }
  return false;
}

// A fault-plan key for one call with a qualifier: "acquire_suite:HLIX
// Item Suite".
inline std::string with(std::string_view name, std::string_view qualifier) {
  return std::string(name).append(":").append(qualifier);
}

}  // namespace lumenrake::sim::call
