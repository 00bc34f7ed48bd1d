/*
 * The size of every record of the host interface and the offset of each of
 * its fields, in bytes, as a host and the effect must both see them. The
 * numbers are the same on Linux x86-64 (LP64) and Windows x64 (LLP64): the
 * records hold fixed-width integers, pointers and doubles only, never a
 * long. A callback table's reserved slots are left out; its named
 * operations and its size pin them.
 *
 * Plain C, so the C11 and the C++20 builds check the same numbers: define
 * LR_RECORD(type, size) and LR_FIELD(type, field, offset), then expand
 * LR_RECORD_LAYOUT.
 */
#ifndef LUMENRAKE_TESTS_RECORD_LAYOUT_H
#define LUMENRAKE_TESTS_RECORD_LAYOUT_H

/* Expands to one LR_RECORD per record, each followed by that record's LR_FIELD rows, with nothing
   between the rows, so the two macros must bring their own semicolons or commas. Offsets count
   from the start of the record named in the row, and gaps between them include alignment padding.
   The rows depend on each other where one record sits inside another: lr_event_extra has callbacks
   at 112 and out_flags at 168, 56 apart, the size given for lr_event_callbacks. A record that
   grows therefore moves later offsets in its holders too. Each row but the last needs its trailing
   backslash, or the list ends there. */
#define LR_RECORD_LAYOUT                                        \
  LR_RECORD(lr_rect, 16)                                        \
  LR_FIELD(lr_rect, left, 0)                                    \
  LR_FIELD(lr_rect, top, 4)                                     \
  LR_FIELD(lr_rect, right, 8)                                   \
  LR_FIELD(lr_rect, bottom, 12)                                 \
  LR_RECORD(lr_ratio, 8)                                        \
  LR_FIELD(lr_ratio, num, 0)                                    \
  LR_FIELD(lr_ratio, den, 4)                                    \
  LR_RECORD(lr_fixed_point, 8)                                  \
  LR_FIELD(lr_fixed_point, x, 0)                                \
  LR_FIELD(lr_fixed_point, y, 4)                                \
  LR_RECORD(lr_pixel8, 4)                                       \
  LR_FIELD(lr_pixel8, alpha, 0)                                 \
  LR_FIELD(lr_pixel8, red, 1)                                   \
  LR_FIELD(lr_pixel8, green, 2)                                 \
  LR_FIELD(lr_pixel8, blue, 3)                                  \
  LR_RECORD(lr_pixel16, 8)                                      \
  LR_FIELD(lr_pixel16, alpha, 0)                                \
  LR_FIELD(lr_pixel16, red, 2)                                  \
  LR_FIELD(lr_pixel16, green, 4)                                \
  LR_FIELD(lr_pixel16, blue, 6)                                 \
  LR_RECORD(lr_pixel32, 16)                                     \
  LR_FIELD(lr_pixel32, alpha, 0)                                \
  LR_FIELD(lr_pixel32, red, 4)                                  \
  LR_FIELD(lr_pixel32, green, 8)                                \
  LR_FIELD(lr_pixel32, blue, 12)                                \
  LR_RECORD(lr_world, 32)                                       \
  LR_FIELD(lr_world, flags, 0)                                  \
  LR_FIELD(lr_world, data, 8)                                   \
  LR_FIELD(lr_world, row_bytes, 16)                             \
  LR_FIELD(lr_world, width, 20)                                 \
  LR_FIELD(lr_world, height, 24)                                \
  LR_RECORD(lr_popup_def, 16)                                   \
  LR_FIELD(lr_popup_def, value, 0)                              \
  LR_FIELD(lr_popup_def, num_items, 4)                          \
  LR_FIELD(lr_popup_def, default_item, 6)                       \
  LR_FIELD(lr_popup_def, items, 8)                              \
  LR_RECORD(lr_float_slider_def, 72)                            \
  LR_FIELD(lr_float_slider_def, value, 0)                       \
  LR_FIELD(lr_float_slider_def, reserved, 8)                    \
  LR_FIELD(lr_float_slider_def, valid_min, 48)                  \
  LR_FIELD(lr_float_slider_def, valid_max, 52)                  \
  LR_FIELD(lr_float_slider_def, slider_min, 56)                 \
  LR_FIELD(lr_float_slider_def, slider_max, 60)                 \
  LR_FIELD(lr_float_slider_def, default_value, 64)              \
  LR_FIELD(lr_float_slider_def, precision, 68)                  \
  LR_FIELD(lr_float_slider_def, display_flags, 70)              \
  LR_RECORD(lr_checkbox_def, 16)                                \
  LR_FIELD(lr_checkbox_def, value, 0)                           \
  LR_FIELD(lr_checkbox_def, default_value, 4)                   \
  LR_FIELD(lr_checkbox_def, reserved, 5)                        \
  LR_FIELD(lr_checkbox_def, label, 8)                           \
  LR_RECORD(lr_param_def, 128)                                  \
  LR_FIELD(lr_param_def, id, 0)                                 \
  LR_FIELD(lr_param_def, ui_flags, 4)                           \
  LR_FIELD(lr_param_def, reserved0, 8)                          \
  LR_FIELD(lr_param_def, type, 12)                              \
  LR_FIELD(lr_param_def, name, 16)                              \
  LR_FIELD(lr_param_def, flags, 48)                             \
  LR_FIELD(lr_param_def, reserved1, 52)                         \
  LR_FIELD(lr_param_def, u, 56)                                 \
  LR_RECORD(lr_custom_ui_info, 48)                              \
  LR_FIELD(lr_custom_ui_info, first, 0)                         \
  LR_FIELD(lr_custom_ui_info, events, 4)                        \
  LR_FIELD(lr_custom_ui_info, comp_width, 8)                    \
  LR_FIELD(lr_custom_ui_info, comp_height, 12)                  \
  LR_FIELD(lr_custom_ui_info, comp_alignment, 16)               \
  LR_FIELD(lr_custom_ui_info, layer_width, 20)                  \
  LR_FIELD(lr_custom_ui_info, layer_height, 24)                 \
  LR_FIELD(lr_custom_ui_info, layer_alignment, 28)              \
  LR_FIELD(lr_custom_ui_info, preview_width, 32)                \
  LR_FIELD(lr_custom_ui_info, preview_height, 36)               \
  LR_FIELD(lr_custom_ui_info, reserved, 40)                     \
  LR_RECORD(lr_string_entry, 32)                                \
  LR_FIELD(lr_string_entry, key, 0)                             \
  LR_FIELD(lr_string_entry, end_marks, 8)                       \
  LR_RECORD(lr_dictionary_desc, 32)                             \
  LR_FIELD(lr_dictionary_desc, name, 0)                         \
  LR_FIELD(lr_dictionary_desc, count, 8)                        \
  LR_FIELD(lr_dictionary_desc, table, 16)                       \
  LR_FIELD(lr_dictionary_desc, zero, 24)                        \
  LR_RECORD(lr_callbacks, 120)                                  \
  LR_FIELD(lr_callbacks, checkout_param, 0)                     \
  LR_FIELD(lr_callbacks, checkin_param, 8)                      \
  LR_FIELD(lr_callbacks, add_param, 16)                         \
  LR_FIELD(lr_callbacks, register_ui, 40)                       \
  LR_FIELD(lr_callbacks, dictionary_register, 96)               \
  LR_FIELD(lr_callbacks, dictionary_lookup, 104)                \
  LR_FIELD(lr_callbacks, dictionary_release, 112)               \
  LR_RECORD(lr_util_callbacks, 344)                             \
  LR_FIELD(lr_util_callbacks, fill, 72)                         \
  LR_FIELD(lr_util_callbacks, new_handle, 160)                  \
  LR_FIELD(lr_util_callbacks, dispose_handle, 184)              \
  LR_FIELD(lr_util_callbacks, absolute, 248)                    \
  LR_FIELD(lr_util_callbacks, format, 328)                      \
  LR_FIELD(lr_util_callbacks, copy, 336)                        \
  LR_RECORD(lr_suite_access, 16)                                \
  LR_FIELD(lr_suite_access, acquire, 0)                         \
  LR_FIELD(lr_suite_access, release, 8)                         \
  LR_RECORD(lr_in_data, 200)                                    \
  LR_FIELD(lr_in_data, callbacks, 0)                            \
  LR_FIELD(lr_in_data, utils, 120)                              \
  LR_FIELD(lr_in_data, effect_ref, 128)                         \
  LR_FIELD(lr_in_data, current_time, 136)                       \
  LR_FIELD(lr_in_data, time_step, 140)                          \
  LR_FIELD(lr_in_data, time_scale, 144)                         \
  LR_FIELD(lr_in_data, width, 148)                              \
  LR_FIELD(lr_in_data, height, 152)                             \
  LR_FIELD(lr_in_data, downsample_x, 156)                       \
  LR_FIELD(lr_in_data, downsample_y, 164)                       \
  LR_FIELD(lr_in_data, global_data, 176)                        \
  LR_FIELD(lr_in_data, suites, 184)                             \
  LR_FIELD(lr_in_data, origin_x, 192)                           \
  LR_FIELD(lr_in_data, origin_y, 196)                           \
  LR_RECORD(lr_out_data, 288)                                   \
  LR_FIELD(lr_out_data, version, 0)                             \
  LR_FIELD(lr_out_data, global_data, 8)                         \
  LR_FIELD(lr_out_data, num_params, 16)                         \
  LR_FIELD(lr_out_data, out_flags, 20)                          \
  LR_FIELD(lr_out_data, message, 24)                            \
  LR_FIELD(lr_out_data, out_flags2, 280)                        \
  LR_RECORD(lr_channel_ref, 16)                                 \
  LR_FIELD(lr_channel_ref, opaque, 0)                           \
  LR_RECORD(lr_channel_desc, 76)                                \
  LR_FIELD(lr_channel_desc, channel_type, 0)                    \
  LR_FIELD(lr_channel_desc, name, 4)                            \
  LR_FIELD(lr_channel_desc, data_type, 68)                      \
  LR_FIELD(lr_channel_desc, dimension, 72)                      \
  LR_RECORD(lr_channel_chunk, 56)                               \
  LR_FIELD(lr_channel_chunk, ref, 0)                            \
  LR_FIELD(lr_channel_chunk, width, 16)                         \
  LR_FIELD(lr_channel_chunk, height, 20)                        \
  LR_FIELD(lr_channel_chunk, dimension, 24)                     \
  LR_FIELD(lr_channel_chunk, row_bytes, 28)                     \
  LR_FIELD(lr_channel_chunk, data_type, 32)                     \
  LR_FIELD(lr_channel_chunk, reserved, 40)                      \
  LR_FIELD(lr_channel_chunk, data, 48)                          \
  LR_RECORD(lr_channel_suite, 40)                               \
  LR_FIELD(lr_channel_suite, channel_count, 0)                  \
  LR_FIELD(lr_channel_suite, find_by_type, 16)                  \
  LR_FIELD(lr_channel_suite, checkout, 24)                      \
  LR_FIELD(lr_channel_suite, checkin, 32)                       \
  LR_RECORD(lr_adv_app_suite, 56)                               \
  LR_FIELD(lr_adv_app_suite, info_draw_text, 48)                \
  LR_RECORD(lr_param_utils_suite, 8)                            \
  LR_FIELD(lr_param_utils_suite, update_param_ui, 0)            \
  LR_RECORD(lr_interface_suite, 8)                              \
  LR_FIELD(lr_interface_suite, get_effect_layer, 0)             \
  LR_RECORD(lr_layer_suite, 40)                                 \
  LR_FIELD(lr_layer_suite, get_layer_source_item, 32)           \
  LR_RECORD(lr_item_suite, 48)                                  \
  LR_FIELD(lr_item_suite, get_item_kind, 40)                    \
  LR_RECORD(lr_proj_suite, 104)                                 \
  LR_FIELD(lr_proj_suite, get_project, 8)                       \
  LR_FIELD(lr_proj_suite, get_project_depth, 96)                \
  LR_RECORD(lr_render_request, 44)                              \
  LR_FIELD(lr_render_request, rect, 0)                          \
  LR_FIELD(lr_render_request, field, 16)                        \
  LR_FIELD(lr_render_request, channel_mask, 20)                 \
  LR_FIELD(lr_render_request, reserved, 24)                     \
  LR_RECORD(lr_pre_render_input, 60)                            \
  LR_FIELD(lr_pre_render_input, request, 0)                     \
  LR_FIELD(lr_pre_render_input, reserved, 44)                   \
  LR_RECORD(lr_pre_render_output, 56)                           \
  LR_FIELD(lr_pre_render_output, result_rect, 0)                \
  LR_FIELD(lr_pre_render_output, max_result_rect, 16)           \
  LR_FIELD(lr_pre_render_output, pass_through, 32)              \
  LR_FIELD(lr_pre_render_output, reserved0, 33)                 \
  LR_FIELD(lr_pre_render_output, flags, 34)                     \
  LR_FIELD(lr_pre_render_output, pre_render_data, 40)           \
  LR_FIELD(lr_pre_render_output, delete_pre_render_data, 48)    \
  LR_RECORD(lr_checkout_result, 60)                             \
  LR_FIELD(lr_checkout_result, result_rect, 0)                  \
  LR_FIELD(lr_checkout_result, max_result_rect, 16)             \
  LR_FIELD(lr_checkout_result, host_values, 32)                 \
  LR_FIELD(lr_checkout_result, pass_through, 40)                \
  LR_FIELD(lr_checkout_result, reserved, 41)                    \
  LR_FIELD(lr_checkout_result, reserved2, 44)                   \
  LR_RECORD(lr_pre_render_callbacks, 8)                         \
  LR_FIELD(lr_pre_render_callbacks, checkout_layer, 0)          \
  LR_RECORD(lr_pre_render_extra, 24)                            \
  LR_FIELD(lr_pre_render_extra, input, 0)                       \
  LR_FIELD(lr_pre_render_extra, output, 8)                      \
  LR_FIELD(lr_pre_render_extra, callbacks, 16)                  \
  LR_RECORD(lr_smart_render_input, 48)                          \
  LR_FIELD(lr_smart_render_input, request, 0)                   \
  LR_FIELD(lr_smart_render_input, bit_depth, 44)                \
  LR_RECORD(lr_smart_render_callbacks, 24)                      \
  LR_FIELD(lr_smart_render_callbacks, checkout_layer_pixels, 0) \
  LR_FIELD(lr_smart_render_callbacks, checkin_layer_pixels, 8)  \
  LR_FIELD(lr_smart_render_callbacks, checkout_output, 16)      \
  LR_RECORD(lr_smart_render_extra, 16)                          \
  LR_FIELD(lr_smart_render_extra, input, 0)                     \
  LR_FIELD(lr_smart_render_extra, callbacks, 8)                 \
  LR_RECORD(lr_window_context, 8)                               \
  LR_FIELD(lr_window_context, id, 0)                            \
  LR_FIELD(lr_window_context, window_kind, 4)                   \
  LR_RECORD(lr_click_event, 64)                                 \
  LR_FIELD(lr_click_event, when, 0)                             \
  LR_FIELD(lr_click_event, x, 4)                                \
  LR_FIELD(lr_click_event, y, 8)                                \
  LR_FIELD(lr_click_event, num_clicks, 12)                      \
  LR_FIELD(lr_click_event, modifiers, 16)                       \
  LR_FIELD(lr_click_event, continue_refcon, 24)                 \
  LR_FIELD(lr_click_event, send_drag, 56)                       \
  LR_RECORD(lr_event_callbacks, 56)                             \
  LR_FIELD(lr_event_callbacks, refcon, 0)                       \
  LR_FIELD(lr_event_callbacks, comp_to_layer, 16)               \
  LR_FIELD(lr_event_callbacks, window_to_source, 48)            \
  LR_RECORD(lr_event_extra, 176)                                \
  LR_FIELD(lr_event_extra, context, 0)                          \
  LR_FIELD(lr_event_extra, event_type, 8)                       \
  LR_FIELD(lr_event_extra, u, 16)                               \
  LR_FIELD(lr_event_extra, reserved, 80)                        \
  LR_FIELD(lr_event_extra, callbacks, 112)                      \
  LR_FIELD(lr_event_extra, out_flags, 168)

#endif /* LUMENRAKE_TESTS_RECORD_LAYOUT_H */
