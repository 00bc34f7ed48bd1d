/*
 * Lumenrake host interface.
 *
 * The records, callback tables, suite tables, selectors, codes and flags that
 * the effect module and its host exchange. Plain C: it compiles as C11 and as
 * C++20, so a host written in any language that speaks the C ABI can load the
 * module.
 *
 * Field order within each record is part of the contract. Callback tables are
 * positional: a slot named reserved_N is the N-th operation of its table,
 * which the effect never calls.
 *
 * Sizes chosen for this interface:
 *   - message buffer of the output record: LR_MESSAGE_SIZE (256) bytes, so a
 *     message holds at most 255 bytes of text;
 *   - parameter name: LR_PARAM_NAME_SIZE (32) bytes, at most 31 of text;
 *   - info-panel readout lines: LR_READOUT_LINE_SIZE (128) bytes each.
 *
 * Codes the effect returns itself:
 *   - LR_ERR_OUT_OF_MEMORY (4): no handle, or memory ran out inside the effect;
 *   - LR_ERR_SUITE_MISSING (13): an interface, layer or item suite could not
 *     be acquired while controls were being enabled;
 *   - LR_ERR_INTERNAL (513): any other failure inside the effect that would
 *     otherwise have escaped the C boundary;
 *   - LR_ERR_DATATYPE_MISMATCH (514): a channel arrived with the wrong data
 *     type;
 *   - LR_ERR_BAD_CALLBACK_PARAM (516), when
 *       - a suite could not be acquired or released through the reporting
 *         form (the channel, Adv App and project suites);
 *       - a downsample fraction or size cannot be rendered: a zero
 *         denominator, or a rendered size beyond a signed 32-bit integer
 *         (smart pre-render then checks out no layer and leaves its output
 *         as it was);
 *       - the render command or smart render has no output world: a null
 *         fifth argument, or output checkout giving code 0 but no world;
 *       - a suite or parameter record the effect needs came without its
 *         table, operation or record (code 0, but nothing to call or read);
 *       - dictionary register gave code 0 but no dictionary handle.
 *
 * The interface, layer and item suites, whose acquire gives code 0 but no
 * table (or a table without the operation the effect calls), count as
 * missing: the command returns 13.
 *
 * Contracts. Each callback and suite operation below says which arguments
 * may be null, who owns what, and which codes come back. Unless it says
 * otherwise: pointers the effect passes are non-null and valid for the
 * call only; the host keeps nothing the effect passes beyond the call (it
 * copies what it keeps); what the host hands back stays the host's and is
 * valid until the end of the current command; a callback gives 0 on
 * success and any other code on failure, and on failure leaves its out
 * arguments undefined.
 */
#ifndef LUMENRAKE_HOST_H
#define LUMENRAKE_HOST_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---------------------------------------------------------------- basics */

typedef int32_t lr_err;

#define LR_FOURCC(a, b, c, d)                                                  \
  ((uint32_t)(((uint32_t)(uint8_t)(a) << 24) |                                 \
              ((uint32_t)(uint8_t)(b) << 16) | ((uint32_t)(uint8_t)(c) << 8) | \
              (uint32_t)(uint8_t)(d)))

enum {
  LR_MESSAGE_SIZE = 256,
  LR_PARAM_NAME_SIZE = 32,
  LR_READOUT_LINE_SIZE = 128
};

enum {
  LR_ERR_NONE = 0,
  LR_ERR_OUT_OF_MEMORY = 4,
  LR_ERR_SUITE_MISSING = 13,
  LR_ERR_INTERNAL = 513,
  LR_ERR_DATATYPE_MISMATCH = 514,
  LR_ERR_BAD_CALLBACK_PARAM = 516
};

/* Opaque host objects. */
typedef struct lr_effect_ref_s* lr_effect_ref;
typedef struct lr_layer_s* lr_layer_h;
typedef struct lr_item_s* lr_item_h;
typedef struct lr_project_s* lr_project_h;

/* A host handle points to a pointer to host memory. */
typedef void** lr_handle;

typedef struct lr_rect {
  int32_t left, top, right, bottom; /* right and bottom are one past the end */
} lr_rect;

typedef struct lr_ratio {
  int32_t num;
  uint32_t den;
} lr_ratio;

/* 16.16 fixed point, horizontal first. */
typedef struct lr_fixed_point {
  int32_t x, y;
} lr_fixed_point;

/* ----------------------------------------------------------- pixel worlds */

typedef struct lr_pixel8 {
  uint8_t alpha, red, green, blue;
} lr_pixel8;

typedef struct lr_pixel16 {
  uint16_t alpha, red, green, blue;
} lr_pixel16;

typedef struct lr_pixel32 {
  float alpha, red, green, blue;
} lr_pixel32;

enum { LR_WORLD_FLAG_16_BIT = 0x1 }; /* set for a 16-bit world, else 8-bit */

typedef struct lr_world {
  uint32_t flags;
  void* data;
  int32_t row_bytes; /* signed: rows may be stored bottom-up */
  int32_t width;
  int32_t height;
} lr_world;

/* ------------------------------------------------------ parameter records */

/* Parameter types. */
enum {
  LR_PARAM_TYPE_LAYER = 0,
  LR_PARAM_TYPE_CHECKBOX = 4,
  LR_PARAM_TYPE_POPUP = 7,
  LR_PARAM_TYPE_FLOAT_SLIDER = 10
};

/* Parameter indices: the place of each parameter in the parameter list,
 * and the id the effect gives the host for each one it declares. Hosts
 * store values with projects under these: they never change. */
typedef enum lr_param_index {
  LR_PARAM_INPUT = 0, /* the input layer, supplied by the host */
  LR_PARAM_CHANNEL = 1,
  LR_PARAM_BLACK_POINT = 2,
  LR_PARAM_WHITE_POINT = 3,
  LR_PARAM_ANTI_ALIAS = 4,
  LR_PARAM_CLAMP_OUTPUT = 5,
  LR_PARAM_INVERT = 6,
  LR_PARAM_COUNT = 7 /* the input layer included */
} lr_param_index;

/* Channel popup values: the number of the chosen item, from 1. Stored with
 * projects like the indices. */
typedef enum lr_channel_popup {
  LR_POPUP_DEPTH = 1,
  LR_POPUP_OBJECT_ID = 2,
  LR_POPUP_TEXTURE_UV = 3,
  LR_POPUP_NORMALS = 4,
  LR_POPUP_COVERAGE = 5,
  LR_POPUP_BACKGROUND = 6,
  LR_POPUP_UNCLAMPED = 7,
  LR_POPUP_MATERIAL_ID = 8,
  LR_POPUP_ITEM_COUNT = 8
} lr_channel_popup;

enum { LR_UI_FLAG_DISABLED = 0x20 };

typedef struct lr_popup_def {
  int32_t value; /* number of the chosen item, from 1 */
  int16_t num_items;
  int16_t default_item;
  const char* items; /* items separated by '|' */
} lr_popup_def;

typedef struct lr_float_slider_def {
  double value;
  uint8_t reserved[40];
  float valid_min, valid_max;
  float slider_min, slider_max;
  float default_value;
  int16_t precision;
  uint16_t display_flags;
} lr_float_slider_def;

typedef struct lr_checkbox_def {
  int32_t value; /* non-zero means on */
  uint8_t default_value;
  uint8_t reserved[3];
  const char* label;
} lr_checkbox_def;

typedef struct lr_param_def {
  int32_t id;
  uint32_t ui_flags;
  uint32_t reserved0;
  int32_t type;
  char name[LR_PARAM_NAME_SIZE];
  uint32_t flags;
  uint32_t reserved1;
  union {
    lr_popup_def popup;
    lr_float_slider_def slider;
    lr_checkbox_def checkbox;
    lr_world layer; /* parameter 0: the input layer's pixels */
  } u;
} lr_param_def;

/* The host's array of parameter records, by parameter index. */
typedef lr_param_def** lr_param_list;

/* ------------------------------------------------------- custom-UI record */

enum { LR_EVENT_CLASS_COMP = 0x1, LR_EVENT_CLASS_LAYER = 0x2 };

typedef struct lr_custom_ui_info {
  int32_t first; /* the effect leaves this unset */
  int32_t events;
  int32_t comp_width, comp_height, comp_alignment;
  int32_t layer_width, layer_height, layer_alignment;
  int32_t preview_width, preview_height;
  int32_t reserved[2];
} lr_custom_ui_info;

/* --------------------------------------------------- string dictionary */

/* One table entry: the key ("$$$/.../NNNN=default text"), then three words
 * that are zero for a string. The closing entry has a null key and the end
 * marks ~0, ~0, 0. What the host makes of the words is the host's. */
typedef struct lr_string_entry {
  const char* key;
  uintptr_t end_marks[3];
} lr_string_entry;

typedef struct lr_dictionary_desc {
  const char* name;
  uintptr_t count;
  const lr_string_entry* table;
  uintptr_t zero;
} lr_dictionary_desc;

enum { LR_DICTIONARY_REGISTER_OPTIONS = 0x102A };

/* ---------------------------------------------------- callback tables */

typedef void (*lr_reserved_fn)(void);

typedef struct lr_callbacks {
  /* 1: the value of parameter `index` at `time`, copied into the effect's
   * record `out`; pointers in it (popup items, labels) stay the host's
   * until the checkin. Every successful checkout is paired with one
   * checkin of that record within the command. */
  /* 1 */ lr_err (*checkout_param)(lr_effect_ref, int32_t index, int32_t time,
                                   int32_t time_step, uint32_t time_scale,
                                   lr_param_def* out);
  /* 2: gives a checked-out record back; `param` is the record the checkout
   * filled. */
  /* 2 */ lr_err (*checkin_param)(lr_effect_ref, lr_param_def* param);
  /* 3: declares a parameter during parameter setup; index -1 appends. The
   * host copies the record and the texts it points to. */
  /* 3 */ lr_err (*add_param)(lr_effect_ref, int32_t index, lr_param_def* def);
  /* 4 */ lr_reserved_fn reserved_4;
  /* 5 */ lr_reserved_fn reserved_5;
  /* 6: registers for the events named in `info`; the host copies it. */
  /* 6 */ lr_err (*register_ui)(lr_effect_ref, lr_custom_ui_info* info);
  /* 7 */ lr_reserved_fn reserved_7;
  /* 8 */ lr_reserved_fn reserved_8;
  /* 9 */ lr_reserved_fn reserved_9;
  /* 10 */ lr_reserved_fn reserved_10;
  /* 11 */ lr_reserved_fn reserved_11;
  /* 12 */ lr_reserved_fn reserved_12;
  /* 13: `slot` (non-null) holds the address of the effect's descriptor on
   * entry, which stays valid until the release; on success the host
   * leaves its dictionary handle there (it should be non-null; the effect
   * treats a null handle as a failure). The handle is the host's, given
   * back by one release. */
  /* 13 */ lr_err (*dictionary_register)(void** slot, int32_t options);
  /* 14: the text of string `index`, or null when the host has none (the
   * effect then uses the default text). The text is the host's and stays
   * valid until the dictionary is released. */
  /* 14 */ const char* (*dictionary_lookup)(void* dictionary, int32_t index,
                                            int32_t zero1, int32_t zero2);
  /* 15: `slot` (non-null) holds the handle register gave, given back once;
   * the handle is invalid afterwards. */
  /* 15 */ lr_err (*dictionary_release)(void** slot);
} lr_callbacks;

typedef struct lr_util_callbacks {
  lr_reserved_fn reserved_1, reserved_2, reserved_3, reserved_4, reserved_5,
      reserved_6, reserved_7, reserved_8, reserved_9;
  /* 10: fills `rect` of `world` (a world the host made) with `color`, an
   * 8-bit colour the host carries to the world's depth; a null colour
   * clears, a null rectangle means the whole world. */
  lr_err (*fill)(lr_effect_ref, const lr_pixel8* color, const lr_rect* rect,
                 lr_world* world);
  lr_reserved_fn reserved_11, reserved_12, reserved_13, reserved_14,
      reserved_15, reserved_16, reserved_17, reserved_18, reserved_19,
      reserved_20;
  /* 21: a new handle to `size` bytes of host memory, or null when there is
   * none. The effect owns it until it disposes of it. */
  /* 21 */ lr_handle (*new_handle)(uint64_t size);
  lr_reserved_fn reserved_22, reserved_23;
  /* 24: frees a handle new_handle gave, once. */
  /* 24 */ void (*dispose_handle)(lr_handle handle);
  lr_reserved_fn reserved_25, reserved_26, reserved_27, reserved_28,
      reserved_29, reserved_30, reserved_31;
  /* 32: |value|; no code, no failure. */
  /* 32 */ double (*absolute)(double value);
  lr_reserved_fn reserved_33, reserved_34, reserved_35, reserved_36,
      reserved_37, reserved_38, reserved_39, reserved_40, reserved_41;
  /* 42: printf rules into `dest`, a buffer of a record the host made (the
   * message buffer or a parameter name); the host bounds the write to the
   * size it knows. Gives a count the effect does not read. */
  int32_t (*format)(char* dest, const char* format, ...);
  /* 43: copies `text` with its terminating zero, bounded likewise. Gives a
   * count the effect does not read. */
  int32_t (*copy)(char* dest, const char* text);
} lr_util_callbacks;

typedef struct lr_suite_access {
  /* 1: the table of suite `name` at `version` into `*out_table` (non-null).
   * The table is the host's; each acquire that gives code 0 and a table is
   * paired with one release under the same name and version within the
   * command. A code 0 without a table leaves nothing to release. */
  /* 1 */ lr_err (*acquire)(const char* name, int32_t version,
                            const void** out_table);
  /* 2: gives back a suite acquire gave; the table is invalid afterwards.
   * The host takes the suite back whatever code it gives. */
  /* 2 */ lr_err (*release)(const char* name, int32_t version);
} lr_suite_access;

/* ------------------------------------------------- input/output records */

typedef struct lr_in_data {
  lr_callbacks callbacks;
  const lr_util_callbacks* utils;
  lr_effect_ref effect_ref;
  int32_t current_time;
  int32_t time_step;
  uint32_t time_scale;
  int32_t width;  /* layer width before downsampling */
  int32_t height; /* layer height before downsampling */
  lr_ratio downsample_x;
  lr_ratio downsample_y;
  lr_handle global_data;
  const lr_suite_access* suites;
  int32_t origin_x;
  int32_t origin_y;
} lr_in_data;

enum { LR_OUT_FLAG_DISPLAY_ERROR = 0x100 };

typedef struct lr_out_data {
  uint32_t version;
  lr_handle global_data;
  int32_t num_params;
  uint32_t out_flags;
  char message[LR_MESSAGE_SIZE];
  uint32_t out_flags2;
} lr_out_data;

/* ------------------------------------------------------------ selectors */

enum {
  LR_CMD_ABOUT = 0,
  LR_CMD_GLOBAL_SETUP = 1,
  LR_CMD_GLOBAL_SETDOWN = 3,
  LR_CMD_PARAMS_SETUP = 4,
  LR_CMD_RENDER = 11,
  LR_CMD_USER_CHANGED_PARAM = 13,
  LR_CMD_UPDATE_PARAMS_UI = 14,
  LR_CMD_EVENT = 15,
  LR_CMD_SMART_PRE_RENDER = 23,
  LR_CMD_SMART_RENDER = 24
};

/* Values the effect writes; what they mean is the host's. */
#define LR_VERSION_WORD 0xB0001u
#define LR_SETUP_OUT_FLAGS 0x2008440u
#define LR_SETUP_OUT_FLAGS2 0x1400u
#define LR_OUT_FLAG_PARAM_CHANGED 0x20000u

/* --------------------------------------------------------- registration */

#define LR_KIND_EFFECT LR_FOURCC('e', 'F', 'K', 'T')

/* One effect record. `context` is the one the host passed to
 * PluginDataEntryFunction, handed back unchanged; the texts are the
 * effect's, valid for the call (the host copies them). The interface
 * version and subversion are the numbers the effect was written against
 * (13 and 21). Gives 0 when the host accepts the record. */
typedef lr_err (*lr_register_effect_fn)(void* context, const char* name_key,
                                        const char* match_name,
                                        const char* category_key,
                                        const char* entry_point, uint32_t kind,
                                        int32_t interface_version,
                                        int32_t interface_subversion,
                                        int32_t registration_number);

/* ---------------------------------------------------------- named suites */

#define LR_CHANNEL_SUITE "PF Quor Channel Suite"
#define LR_CHANNEL_SUITE_VERSION 1
#define LR_ADV_APP_SUITE "PF Quor Adv App Suite"
#define LR_ADV_APP_SUITE_VERSION 1
#define LR_PARAM_UTILS_SUITE "PF Param Utils Suite"
#define LR_PARAM_UTILS_SUITE_VERSION 3
#define LR_INTERFACE_SUITE "HLIX PF Interface Suite"
#define LR_INTERFACE_SUITE_VERSION 1
#define LR_LAYER_SUITE "HLIX Layer Suite"
#define LR_LAYER_SUITE_VERSION 11
#define LR_ITEM_SUITE "HLIX Item Suite"
#define LR_ITEM_SUITE_VERSION 10
#define LR_PROJ_SUITE "HLIX Proj Suite"
#define LR_PROJ_SUITE_VERSION 9

/* Channel types and data types. */
#define LR_CHANNEL_DEPTH LR_FOURCC('D', 'P', 'T', 'H')
#define LR_CHANNEL_DEPTH_AA LR_FOURCC('D', 'P', 'A', 'A')
#define LR_CHANNEL_OBJECT_ID LR_FOURCC('O', 'B', 'I', 'D')
#define LR_CHANNEL_TEXTURE_UV LR_FOURCC('T', 'E', 'X', 'R')
#define LR_CHANNEL_NORMALS LR_FOURCC('N', 'R', 'M', 'L')
#define LR_CHANNEL_COVERAGE LR_FOURCC('C', 'O', 'V', 'R')
#define LR_CHANNEL_BACKGROUND LR_FOURCC('B', 'K', 'C', 'R')
#define LR_CHANNEL_UNCLAMPED LR_FOURCC('U', 'N', 'C', 'P')
#define LR_CHANNEL_MATERIAL_ID LR_FOURCC('M', 'A', 'T', 'R')

#define LR_DATA_FLOAT32 LR_FOURCC('F', 'L', 'T', '4')
#define LR_DATA_UINT16 LR_FOURCC('U', 'S', 'T', '2')
#define LR_DATA_UINT8 LR_FOURCC('U', 'B', 'T', '1')

typedef struct lr_channel_ref {
  uint64_t opaque[2];
} lr_channel_ref;

typedef struct lr_channel_desc {
  uint32_t channel_type;
  char name[64];
  uint32_t data_type;
  int32_t dimension; /* components per pixel, as described */
} lr_channel_desc;

typedef struct lr_channel_chunk {
  lr_channel_ref ref; /* the host's; the effect only clears it */
  int32_t width;
  int32_t height;
  int32_t dimension;
  int32_t row_bytes;
  uint32_t data_type;
  void* reserved;
  void* data;
} lr_channel_chunk;

typedef struct lr_channel_suite {
  /* 1: the number of auxiliary channels of layer parameter `param_index`
   * into `*out_count` (non-null). */
  /* 1 */ lr_err (*channel_count)(lr_effect_ref, int32_t param_index,
                                  int32_t* out_count);
  /* 2 */ lr_reserved_fn reserved_2;
  /* 3: whether the layer has a channel of `channel_type` into
   * `*out_found` (non-zero: found); when found, its reference and
   * description into `*out_ref` and `*out_desc`. All three non-null. */
  /* 3 */ lr_err (*find_by_type)(lr_effect_ref, int32_t param_index,
                                 uint32_t channel_type, uint8_t* out_found,
                                 lr_channel_ref* out_ref,
                                 lr_channel_desc* out_desc);
  /* 4: the chunk of channel `ref` at `time` as `data_type` into
   * `*out_chunk`; its data is the host's, readable within the chunk's
   * width, height and row bytes until the checkin. Each successful
   * checkout is paired with one checkin within the command. */
  /* 4 */ lr_err (*checkout)(lr_effect_ref, const lr_channel_ref* ref,
                             int32_t time, int32_t time_step,
                             uint32_t time_scale, uint32_t data_type,
                             lr_channel_chunk* out_chunk);
  /* 5: gives a checked-out chunk back; its data is invalid afterwards. */
  /* 5 */ lr_err (*checkin)(lr_effect_ref, const lr_channel_ref* ref,
                            lr_channel_chunk* chunk);
} lr_channel_suite;

typedef struct lr_adv_app_suite {
  lr_reserved_fn reserved_1, reserved_2, reserved_3, reserved_4, reserved_5,
      reserved_6;
  /* 7: shows two lines (non-null, zero-terminated, each at most
   * LR_READOUT_LINE_SIZE bytes with its zero) in the info panel; the host
   * copies them. */
  /* 7 */ lr_err (*info_draw_text)(const char* line1, const char* line2);
} lr_adv_app_suite;

typedef struct lr_param_utils_suite {
  /* 1: shows parameter `index` as its record says (the UI flags); `def`
   * is the record of the parameter list the host handed over. */
  /* 1 */ lr_err (*update_param_ui)(lr_effect_ref, int32_t index,
                                    const lr_param_def* def);
} lr_param_utils_suite;

typedef struct lr_interface_suite {
  /* 1: the layer the effect is applied to into `*out_layer` (non-null);
   * the handle is the host's. */
  /* 1 */ lr_err (*get_effect_layer)(lr_effect_ref, lr_layer_h* out_layer);
} lr_interface_suite;

typedef struct lr_layer_suite {
  lr_reserved_fn reserved_1, reserved_2, reserved_3, reserved_4;
  /* 5: the layer's source item into `*out_item` (non-null), null when it
   * has none; the handle is the host's. */
  /* 5 */ lr_err (*get_layer_source_item)(lr_layer_h layer,
                                          lr_item_h* out_item);
} lr_layer_suite;

typedef struct lr_item_suite {
  lr_reserved_fn reserved_1, reserved_2, reserved_3, reserved_4, reserved_5;
  /* 6: the item's kind into `*out_kind` (non-null). */
  /* 6 */ lr_err (*get_item_kind)(lr_item_h item, int16_t* out_kind);
} lr_item_suite;

typedef struct lr_proj_suite {
  lr_reserved_fn reserved_1;
  /* 2: project `index` into `*out_project` (non-null); the handle is the
   * host's. */
  /* 2 */ lr_err (*get_project)(int32_t index, lr_project_h* out_project);
  lr_reserved_fn reserved_3, reserved_4, reserved_5, reserved_6, reserved_7,
      reserved_8, reserved_9, reserved_10, reserved_11, reserved_12;
  /* 13: the project's depth into `*out_depth` (non-null). */
  /* 13 */ lr_err (*get_project_depth)(lr_project_h project,
                                       uint8_t* out_depth);
} lr_proj_suite;

/* The item kind and project depth the effect compares with. */
enum { LR_ITEM_KIND_3D = 2, LR_PROJECT_DEPTH_FLOAT = 2 };

/* -------------------------------------------------------- render records */

typedef struct lr_render_request {
  lr_rect rect;
  int32_t field; /* passed on unchanged */
  uint32_t channel_mask;
  uint8_t reserved[20]; /* passed on unchanged */
} lr_render_request;

typedef struct lr_pre_render_input {
  lr_render_request request;
  int32_t reserved[4];
} lr_pre_render_input;

enum { LR_PRE_RENDER_FLAG_RETURNS_EXTRA_PIXELS = 0x1 };

typedef struct lr_pre_render_output {
  lr_rect result_rect;
  lr_rect max_result_rect;
  uint8_t pass_through;
  uint8_t reserved0;
  uint16_t flags;
  void* pre_render_data;                      /* left alone */
  void (*delete_pre_render_data)(void* data); /* left alone */
} lr_pre_render_output;

typedef struct lr_checkout_result {
  lr_rect result_rect;
  lr_rect max_result_rect;
  int32_t host_values[2]; /* the host's; the effect does not read them */
  uint8_t pass_through;
  uint8_t reserved[3];
  int32_t reserved2[4];
} lr_checkout_result;

typedef struct lr_pre_render_callbacks {
  /* 1: asks for input layer `index` under `checkout_id` for smart render;
   * `request` (non-null) is copied, `*out_result` (non-null) filled. */
  /* 1 */ lr_err (*checkout_layer)(lr_effect_ref, int32_t index,
                                   int32_t checkout_id,
                                   const lr_render_request* request,
                                   int32_t time, int32_t time_step,
                                   uint32_t time_scale,
                                   lr_checkout_result* out_result);
} lr_pre_render_callbacks;

typedef struct lr_pre_render_extra {
  lr_pre_render_input* input;
  lr_pre_render_output* output;
  const lr_pre_render_callbacks* callbacks;
} lr_pre_render_extra;

typedef struct lr_smart_render_input {
  lr_render_request request;
  int16_t bit_depth; /* bits per pixel component: 8, 16 or 32 */
} lr_smart_render_input;

typedef struct lr_smart_render_callbacks {
  /* 1: the pixels of the layer pre-render asked for under `checkout_id`
   * into `*out_world` (non-null); the world is the host's for the
   * command. The host takes it back after the command; checkin (2) may
   * give it back earlier. */
  /* 1 */ lr_err (*checkout_layer_pixels)(lr_effect_ref, int32_t checkout_id,
                                          lr_world** out_world);
  /* 2 */ lr_err (*checkin_layer_pixels)(lr_effect_ref, int32_t checkout_id);
  /* 3: the output world into `*out_world` (non-null); the host's, for the
   * command. A null world with code 0 leaves nothing to render into. */
  /* 3 */ lr_err (*checkout_output)(lr_effect_ref, lr_world** out_world);
} lr_smart_render_callbacks;

typedef struct lr_smart_render_extra {
  lr_smart_render_input* input;
  const lr_smart_render_callbacks* callbacks;
} lr_smart_render_extra;

/* --------------------------------------------------------------- events */

enum { LR_EVENT_CLICK = 2 };
enum { LR_WINDOW_COMP = 0, LR_WINDOW_LAYER = 1 };

/* The host's record of a window; the effect reads window_kind only. */
typedef struct lr_window_context {
  uint32_t id;
  uint32_t window_kind;
} lr_window_context;

typedef lr_window_context** lr_context_handle;

typedef struct lr_click_event {
  uint32_t when;
  int32_t x, y; /* pointer position in window pixels */
  int32_t num_clicks;
  uint32_t modifiers;
  uintptr_t continue_refcon[4]; /* cleared by the effect */
  uint8_t send_drag;            /* cleared by the effect */
} lr_click_event;

typedef struct lr_event_callbacks {
  void* refcon;
  /* 1 */ lr_reserved_fn reserved_1;
  /* 2: converts `*point` (non-null) from composition to layer coordinates
   * at `time`, in place. `refcon` is the record's own, passed back. */
  /* 2 */ lr_err (*comp_to_layer)(void* refcon, lr_context_handle context,
                                  int32_t time, uint32_t time_scale,
                                  lr_fixed_point* point);
  /* 3 */ lr_reserved_fn reserved_3;
  /* 4 */ lr_reserved_fn reserved_4;
  /* 5 */ lr_reserved_fn reserved_5;
  /* 6: converts `*point` (non-null) from window to source coordinates, in
   * place. */
  /* 6 */ lr_err (*window_to_source)(void* refcon, lr_context_handle context,
                                     lr_fixed_point* point);
} lr_event_callbacks;

typedef struct lr_event_extra {
  lr_context_handle context;
  int32_t event_type;
  union {
    lr_click_event click;
    uint8_t reserved[64];
  } u;
  uint8_t reserved[32];
  lr_event_callbacks callbacks;
  uint32_t out_flags; /* cleared by the readout */
} lr_event_extra;

/* ------------------------------------------------------------- exports */

#if defined(_WIN32)
#define LR_EXPORT __declspec(dllexport)
#else
#define LR_EXPORT __attribute__((visibility("default")))
#endif

typedef lr_err (*lr_plugin_data_entry_fn)(void* context,
                                          lr_register_effect_fn callback);
typedef lr_err (*lr_filter_main_fn)(uint32_t selector, lr_in_data* in,
                                    lr_out_data* out, lr_param_list params,
                                    lr_world* output, void* extra);

/* Calls `callback` (non-null) once per effect the module holds, handing
 * `context` back; gives the first non-zero code of the callback, or 0. */
LR_EXPORT lr_err PluginDataEntryFunction(void* context,
                                         lr_register_effect_fn callback);
/* Serves command `selector` (LR_CMD_*). `in` and `out` are the host's
 * records, non-null for every command; `params` is the parameter list (may
 * be null where a command does not read it); `output` is the output world
 * of the render command (else may be null); `extra` is the command's extra
 * record (pre-render, smart render, event), else ignored. Gives 0 or an
 * error code; no exception ever leaves it. Selectors it does not know give
 * 0. */
LR_EXPORT lr_err FilterMain(uint32_t selector, lr_in_data* in, lr_out_data* out,
                            lr_param_list params, lr_world* output,
                            void* extra);

#ifdef __cplusplus
}
#endif

#endif /* LUMENRAKE_HOST_H */
