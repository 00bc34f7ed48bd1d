// lumenrake._lumenrake: the Python bindings of the effect over the stand-in
// host. The package's pure-Python layer (lumenrake/__init__.py) gives them
// their public form; this module keeps to plain values, arrays and the
// errors. The GIL is released while a file decodes and the effect renders.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstring>
#include <memory>
#include <stdexcept>

#include "commands/setting_words.h"
#include "diagnostics/errors.h"
#include "imageio/exr_facts.h"
#include "python_session.h"

namespace py = pybind11;
using namespace lumenrake;
using namespace lumenrake::python;

namespace {

// The input file's windows and frame attributes, carried by a render to
// write_exr.
struct Facts {
  // Held by value, so Python can keep the object after the OpenFile it came from is gone.
  cli::ExrFacts facts;
};

// The order is left, top, right, bottom, and the max corner is inclusive, as write_pixels reckons
// it: a 1920 x 1080 window at the origin is (0, 0, 1919, 1079).
py::tuple window_tuple(const cli::PixelWindow& w) {
  return py::make_tuple(w.min_x, w.min_y, w.max_x, w.max_y);
}

// The pixels as a (height, width, 4) array that owns them.
py::array pixel_array(Rendered& r) {
  // The pixels move to the heap so that their lifetime can follow the array instead of `r`, which
  // dies with the caller.
  auto* bytes = new Pixels(std::move(r.rgba));
  // Given as the array's base, the capsule makes numpy use the buffer in place; without a base
  // pybind11 would copy it. The delete runs when the last array or view on the pixels is freed.
  py::capsule owner(bytes, [](void* p) { delete static_cast<Pixels*>(p); });
  // Bytes in one component: 1 at 8 bits, 2 at 16, 4 at 32.
  const py::ssize_t c = r.bits / 8;
  const std::vector<py::ssize_t> shape{r.height, r.width, 4};
  // Strides are in bytes, from row to component: a 16-bit image 100 wide has {800, 8, 2}. The rows
  // must therefore be packed, with no padding at their ends.
  const std::vector<py::ssize_t> strides{r.width * 4 * c, 4 * c, c};
  switch (r.bits) {
    case 8:
      return py::array(py::dtype::of<std::uint8_t>(), shape, strides,
                       bytes->data(), owner);
    case 16:
      return py::array(py::dtype::of<std::uint16_t>(), shape, strides,
                       bytes->data(), owner);
    // Only 32 bits is left for this case, since effect_options refuses every depth but 8, 16 and
    // 32 before a render.
    default:
      return py::array(py::dtype::of<float>(), shape, strides, bytes->data(),
                       owner);
  }
}

// (pixels, black, white, points source, points note, warnings, facts)
py::tuple render_result(Rendered&& r) {
  // With no facts in the result the last item of the tuple is None, which write_pixels takes back
  // as "no facts".
  std::optional<Facts> facts;
  if (r.facts) facts = Facts{*r.facts};
  py::object carried = facts ? py::cast(std::move(*facts)) : py::none();
  // This empties only `r.rgba`; the points, notes and warnings read below are still in place.
  py::array pixels = pixel_array(r);
  return py::make_tuple(pixels, r.black, r.white, r.points_source,
                        r.points_note, r.warnings, carried);
}

// Only gathers the keywords; effect_options checks their ranges later. The flags are neighbouring
// bools, so a caller that swaps two of them still compiles: keep both callers in this order.
// `full_frame` has a default because renders of plain arrays have no display window to fill.
RenderAsk make_ask(const std::string& channel, int bits,
                   std::optional<double> black, std::optional<double> white,
                   const std::string& auto_range, bool tool_points, bool invert,
                   bool clamp, bool antialias, bool id_colours, int downsample,
                   bool full_frame = false) {
  RenderAsk ask;
  ask.full_frame = full_frame;
  ask.channel = channel;
  ask.bits = bits;
  ask.black = black;
  ask.white = white;
  ask.auto_range = auto_range;
  ask.tool_points = tool_points;
  ask.invert = invert;
  ask.clamp = clamp;
  ask.antialias = antialias;
  ask.id_colours = id_colours;
  ask.downsample = downsample;
  return ask;
}

// Nothing is checked here: the options are parsed when the session code reads them. An unset
// layer, view or limit stays nullopt, distinct from an empty string.
Source make_source(std::optional<std::string> layer,
                   std::optional<std::string> view,
                   std::vector<std::string> maps,
                   std::optional<std::string> max_memory, std::string module) {
  Source s;
  s.layer = std::move(layer);
  s.view = std::move(view);
  s.maps = std::move(maps);
  s.max_memory = std::move(max_memory);
  s.module = std::move(module);
  return s;
}

// An (H, W, 3 or 4) array of uint8, uint16 or float32, packed.
struct PixelArray {
  // Holds a reference, so the data pointer taken from it is good for as long as this struct lives.
  py::array packed;
  // `bits` stays 0 until a dtype matches, which is how pixels_of notices a type it does not take.
  int width = 0, height = 0, bits = 0, components = 0;
};

PixelArray pixels_of(const py::array& given) {
  PixelArray out;
  // Dtypes are compared by identity, so a byte-swapped type such as big-endian uint16 is refused
  // and not read with its bytes the wrong way round.
  if (given.dtype().is(py::dtype::of<std::uint8_t>())) out.bits = 8;
  if (given.dtype().is(py::dtype::of<std::uint16_t>())) out.bits = 16;
  if (given.dtype().is(py::dtype::of<float>())) out.bits = 32;
  if (!out.bits) {
    throw cli::UsageError("pixels of dtype " +
                          std::string(py::str(given.dtype())) +
                          ": expected uint8, uint16 (full 32768) or float32");
  }
  // The number of dimensions is tested first: asking a 2-D array for shape(2) would throw an index
  // error in place of this message. Arrays without rows or columns are refused here too.
  if (given.ndim() != 3 || (given.shape(2) != 3 && given.shape(2) != 4) ||
      given.shape(0) < 1 || given.shape(1) < 1) {
    const std::vector<py::ssize_t> shape(given.shape(),
                                         given.shape() + given.ndim());
    throw cli::UsageError(
        "pixels of shape " + std::string(py::str(py::tuple(py::cast(shape)))) +
        ": expected (height, width, 4) or (height, width, 3)");
  }
  // Has to come before the casts to int below, which would otherwise cut a larger size short.
  if (given.shape(0) > INT32_MAX || given.shape(1) > INT32_MAX) {
    throw cli::UsageError("pixels: too many rows or columns to write");
  }
  // The type already matches, so only the layout can change: a slice or a transposed view is
  // copied to packed rows, and an array already packed is used without a copy.
  out.packed =
      py::array::ensure(given, py::array::c_style | py::array::forcecast);
  out.height = static_cast<int>(given.shape(0));
  out.width = static_cast<int>(given.shape(1));
  out.components = static_cast<int>(given.shape(2));
  return out;
}

// lumenrake.Error, kept for the process as the module object is.
py::exception<cli::InputError>* g_error = nullptr;

// A refusal of the tool as the Python error of its kind, with the tool's
// message: a setting refused in the tool's words.
void translate_error(std::exception_ptr p) {
  // The clauses are tried from top to bottom, so a narrower kind must stay ahead of any class it
  // derives from. An exception that matches none leaves this function, and pybind11 offers it to
  // its next translator; std::bad_alloc becomes MemoryError that way.
  try {
    if (p) std::rethrow_exception(p);
  } catch (const cli::SettingError& e) {
    // in_user_terms yields another exception, so a second pass through these clauses picks the
    // Python type for the reworded message.
    translate_error(cli::in_user_terms(e));
  } catch (const cli::MissingFileError& e) {
    PyErr_SetString(PyExc_FileNotFoundError, e.what());
  } catch (const cli::InputError& e) {
    PyErr_SetString(g_error->ptr(), e.what());
  } catch (const cli::UsageError& e) {
    PyErr_SetString(PyExc_ValueError, e.what());
  } catch (const std::logic_error& e) {
    // std::invalid_argument and std::out_of_range are logic errors and land here as well, where
    // pybind11 by itself would make them ValueError and IndexError.
    PyErr_SetString(PyExc_RuntimeError,
                    (std::string("internal error: ") + e.what()).c_str());
  }
}

void translate_errors(py::module_& m) {
  // Never deleted: a destructor at process exit would drop a Python reference after the
  // interpreter has ended. It must be set before the translator is registered, as translate_error
  // dereferences it without a test.
  g_error = new py::exception<cli::InputError>(m, "Error");
  py::exception<cli::InputError>* error = g_error;
  // Makes tracebacks and pickles name the class by its public package and not by this extension
  // module.
  error->attr("__module__") = "lumenrake";
  error->attr("__doc__") =
      "A file, pass or render the tool refuses (its exit code 1), with the "
      "tool's message.";
  // pybind11 takes a plain function pointer here, which cannot carry state; hence the global for
  // the error class.
  py::register_exception_translator(translate_error);
}

}  // namespace

PYBIND11_MODULE(_lumenrake, m) {
  m.doc() = "The effect module over the stand-in host (see lumenrake).";
  m.attr("__version__") = LUMENRAKE_VERSION;
  translate_errors(m);
  // Runs at import, so the encoder's folders and OpenEXR's pool are set before any write_pixels
  // call.
  start();

  // Has no constructor for Python: a Facts comes from an OpenFile or a render and can only be
  // handed back to write_pixels.
  py::class_<Facts>(m, "Facts",
                    "The input file's windows and frame attributes, which "
                    "write_exr keeps.")
      .def_property_readonly(
          "data_window",
          [](const Facts& f) { return window_tuple(f.facts.data_window); })
      .def_property_readonly("display_window", [](const Facts& f) {
        return window_tuple(f.facts.display_window);
      });

  py::class_<OpenFile>(m, "OpenFile")
      .def(
          py::init(
              [](const std::string& path, std::optional<std::string> layer,
                 std::optional<std::string> view, std::vector<std::string> maps,
                 std::optional<std::string> max_memory, std::string module) {
                // The arguments are C++ values by now, so nothing below touches a Python object
                // once the GIL is released.
                const Source source = make_source(
                    std::move(layer), std::move(view), std::move(maps),
                    std::move(max_memory), std::move(module));
                // If opening the file throws, this object's destructor takes the GIL back before
                // the error is translated into a Python one.
                py::gil_scoped_release release;
                return std::make_unique<OpenFile>(path, source);
              }),
          py::arg("path"), py::arg("layer"), py::arg("view"), py::arg("maps"),
          py::arg("max_memory"), py::arg("module"))
      .def_property_readonly("path", &OpenFile::path)
      .def_property_readonly("width", &OpenFile::width)
      .def_property_readonly("height", &OpenFile::height)
      .def_property_readonly("channels",
                             [](const OpenFile& f) {
                               py::dict out;
                               // One entry for each mapped pass, from the kind's name to a tuple
                               // of the file channels that feed it, in component order.
                               for (const auto& pass : f.mapping().mapped) {
                                 out[py::str(std::string(pass.kind->name))] =
                                     py::tuple(py::cast(pass.sources));
                               }
                               return out;
                             })
      .def_property_readonly(
          "layers", [](const OpenFile& f) { return f.mapping().layers; })
      .def_property_readonly(
          "unmapped", [](const OpenFile& f) { return f.mapping().unmapped; })
      .def_property_readonly(
          "views", [](const OpenFile& f) { return f.mapping().views; })
      .def_property_readonly("view",
                             [](const OpenFile& f) { return f.mapping().view; })
      .def_property_readonly(
          "layer", [](const OpenFile& f) { return f.mapping().layer; })
      .def_property_readonly(
          "notes", [](const OpenFile& f) { return f.mapping().notes; })
      .def_property_readonly(
          "file_channels",
          [](const OpenFile& f) { return f.file().channel_names(); })
      .def_property_readonly("facts",
                             [](const OpenFile& f) { return Facts{f.facts()}; })
      .def(
          "render",
          [](OpenFile& f, const std::string& channel, int bits,
             std::optional<double> black, std::optional<double> white,
             const std::string& auto_range, bool tool_points, bool invert,
             bool clamp, bool antialias, bool id_colours, int downsample,
             bool full_frame) {
            const RenderAsk ask = make_ask(
                channel, bits, black, white, auto_range, tool_points, invert,
                clamp, antialias, id_colours, downsample, full_frame);
            // Declared outside the inner scope because it is filled without the GIL but turned
            // into Python objects with it.
            Rendered r;
            {
              // Another Python thread may call the same file meanwhile; it waits on the OpenFile's
              // own mutex, and as it waits without the GIL it does not stall the rest of the
              // interpreter.
              py::gil_scoped_release release;
              r = f.render(ask);
            }
            return render_result(std::move(r));
          },
          py::arg("channel"), py::arg("bits"), py::arg("black"),
          py::arg("white"), py::arg("auto_range"), py::arg("tool_points"),
          py::arg("invert"), py::arg("clamp"), py::arg("antialias"),
          py::arg("id_colours"), py::arg("downsample"), py::arg("full_frame"))
      .def(
          "probe",
          [](OpenFile& f, int x, int y, const std::string& channel,
             bool comp_window, bool bottom_left, int downsample) {
            // Filled without the GIL and read after it is retaken, as in render.
            OpenFile::Lines lines;
            {
              py::gil_scoped_release release;
              lines =
                  f.probe(x, y, channel, comp_window, bottom_left, downsample);
            }
            return py::make_tuple(lines.first, lines.second, lines.warnings);
          },
          py::arg("x"), py::arg("y"), py::arg("channel"),
          py::arg("comp_window"), py::arg("bottom_left"), py::arg("downsample"))
      .def(
          "ids",
          [](const OpenFile& f, const std::string& channel) {
            // Keeps the GIL: the names come from the mapping made when the file was opened, so
            // nothing is decoded.
            py::dict out;
            for (const auto& [id, name] : f.ids(channel))
              out[py::int_(id)] = py::str(name);
            return out;
          },
          py::arg("channel"))
      .def(
          "value",
          [](OpenFile& f, int x, int y, const std::string& channel) {
            // May span the whole body, because the returned vector becomes a Python list only
            // after the lambda has ended and the GIL is held again.
            py::gil_scoped_release release;
            return f.value(x, y, channel);
          },
          py::arg("x"), py::arg("y"), py::arg("channel"));

  m.def(
      "render_planes",
      [](const py::dict& passes, const std::string& channel, int bits,
         std::optional<double> black, std::optional<double> white,
         const std::string& auto_range, bool tool_points, bool invert,
         bool clamp, bool antialias, bool id_colours, int downsample,
         std::optional<std::string> max_memory, std::string module) {
        // Every pass as float32 planes of one size, kept alive here while
        // the GIL is released.
        std::vector<py::array_t<float, py::array::c_style>> kept;
        // The sets hold bare pointers into the arrays of `kept`, so `kept` must outlive the
        // render.
        std::vector<PlaneSet> sets;
        // -1 means no pass seen yet. 0 cannot serve for that, as it is a size an empty array
        // really has.
        py::ssize_t height = -1, width = -1;
        for (const auto& [key, value] : passes) {
          const std::string kind = py::cast<std::string>(key);
          // Copies only when it must: a packed float32 array is used as it stands, while float64,
          // integers or a sliced view are converted to a new one. On failure ensure clears the
          // Python error and gives an empty handle, tested next.
          auto array =
              py::array_t<float, py::array::c_style |
                                     py::array::forcecast>::ensure(value);
          if (!array) {
            throw cli::UsageError("passes[\"" + kind +
                                  "\"]: not an array of numbers");
          }
          // Must precede the reads of shape(1) below, which need two dimensions.
          if (array.ndim() != 2 && array.ndim() != 3) {
            throw cli::UsageError(
                "passes[\"" + kind +
                "\"]: expected (height, width) or (height, width, "
                "components)");
          }
          // The first pass sets the size that the others are held to.
          if (height < 0) {
            height = array.shape(0);
            width = array.shape(1);
          }
          if (array.shape(0) != height || array.shape(1) != width) {
            throw cli::UsageError(
                "passes[\"" + kind + "\"]: not the size of the others (" +
                std::to_string(width) + " x " + std::to_string(height) + ")");
          }
          // Components as planes: a (H, W, C) array is split.
          const py::ssize_t components = array.ndim() == 3 ? array.shape(2) : 1;
          PlaneSet set;
          set.kind = kind;
          // Both (H, W) and (H, W, 1) are already one plane and are used without a copy. (H, W, 0)
          // goes to the loop, gets no planes and is refused by render_planes for its component
          // count.
          if (components == 1) {
            set.planes.push_back(array.data());
            kept.push_back(array);
          } else {
            for (py::ssize_t c = 0; c < components; ++c) {
              py::array_t<float, py::array::c_style> plane(
                  std::vector<py::ssize_t>{height, width});
              float* to = plane.mutable_data();
              const float* from = array.data();
              // Picks one component out of the interleaved values: with 3 components and c = 1,
              // pixel 2 comes from from[7].
              for (py::ssize_t i = 0; i < height * width; ++i)
                to[i] = from[i * components + c];
              // The pointer survives growth of `kept`, which moves the array handles and not their
              // buffers.
              set.planes.push_back(plane.data());
              kept.push_back(plane);
            }
          }
          sets.push_back(std::move(set));
        }
        if (sets.empty()) throw cli::UsageError("passes: none given");
        // Zero-sized arrays pass the checks in the loop and are stopped here, before the casts to
        // int.
        if (height < 1 || width < 1 || height > INT32_MAX ||
            width > INT32_MAX) {
          throw cli::UsageError("passes: no pixels, or too many to render");
        }
        const RenderAsk ask =
            make_ask(channel, bits, black, white, auto_range, tool_points,
                     invert, clamp, antialias, id_colours, downsample);
        const Source source =
            make_source(std::nullopt, std::nullopt, {}, std::move(max_memory),
                        std::move(module));
        Rendered r;
        {
          // From here to the end of the scope the arrays are read through bare pointers only; no
          // Python call may be added inside.
          py::gil_scoped_release release;
          r = render_planes(sets, static_cast<int>(width),
                            static_cast<int>(height), ask, source);
        }
        return render_result(std::move(r));
      },
      py::arg("passes"), py::arg("channel"), py::arg("bits"), py::arg("black"),
      py::arg("white"), py::arg("auto_range"), py::arg("tool_points"),
      py::arg("invert"), py::arg("clamp"), py::arg("antialias"),
      py::arg("id_colours"), py::arg("downsample"), py::arg("max_memory"),
      py::arg("module"));

  m.def(
      "write_pixels",
      [](const py::array& pixels, const std::string& path,
         const std::string& expected, std::optional<Facts> facts, bool grey) {
        // Needs the GIL, since it may build a new array and formats its messages with Python's
        // str.
        const PixelArray p = pixels_of(pixels);
        const auto* data = static_cast<const std::uint8_t*>(p.packed.data());
        // Declared after `p` on purpose: locals are destroyed in reverse order, so the GIL is back
        // before `p` drops its Python reference.
        py::gil_scoped_release release;
        // `facts` is this call's own copy, so its address holds until the write returns.
        write_pixels(path, expected, data, p.width, p.height, p.bits,
                     p.components, facts ? &facts->facts : nullptr, grey);
      },
      py::arg("pixels"), py::arg("path"), py::arg("expected"), py::arg("facts"),
      py::arg("grey"));

  m.def(
      "sheet",
      [](const std::string& path, const std::string& auto_range,
         bool id_colours, std::optional<std::string> layer,
         std::optional<std::string> view, std::vector<std::string> maps,
         std::optional<std::string> max_memory, std::string module) {
        const Source source =
            make_source(std::move(layer), std::move(view), std::move(maps),
                        std::move(max_memory), std::move(module));
        Rendered r;
        {
          py::gil_scoped_release release;
          r = contact_sheet(path, auto_range, id_colours, source);
        }
        // Only the pixels go back, as a (height, width, 4) array of uint8; the sheet's other
        // result fields are dropped.
        return pixel_array(r);
      },
      py::arg("path"), py::arg("auto_range"), py::arg("id_colours"),
      py::arg("layer"), py::arg("view"), py::arg("maps"), py::arg("max_memory"),
      py::arg("module"));

  // With the default empty string the usual places are searched; a path given must exist, or
  // FileNotFoundError or its like is raised.
  m.def("module_path", &module_path, py::arg("requested") = "",
        "The effect module a render loads.");
}
