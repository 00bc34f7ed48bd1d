#include "commands/render_summary.h"

#include <algorithm>

#include "sequence/frame_list.h"
#include "sequence/range_file.h"

namespace lumenrake::cli {

namespace {

Json point(const std::optional<double>& value) {
  return value ? Json(*value) : Json();
}

}  // namespace

Json render_summary(const RenderOptions& options, const ChannelKind& kind,
                    int bits, const FramePlan& plan,
                    const FrameRunReport& report, const PointsUsed& points,
                    const FramePointsLog& frame_points, double seconds) {
  Json written = Json::array();
  Json failed = Json::array();
  Json skipped = Json::array();
  std::vector<int> again;
  for (std::size_t i = 0; i < plan.jobs.size(); ++i) {
    const FrameJob& job = plan.jobs[i];
    const FrameOutcome outcome =
        i < report.outcomes.size() ? report.outcomes[i] : FrameOutcome{};
    switch (outcome.state) {
      case FrameOutcome::State::kWritten: {
        const FramePoints p = frame_points.of(job.frame);
        written.push(Json::object()
                         .set("frame", job.frame)
                         .set("output", job.output)
                         .set("black", point(p.black))
                         .set("white", point(p.white)));
        break;
      }
      case FrameOutcome::State::kFailed:
        failed.push(Json::object()
                        .set("frame", job.frame)
                        .set("input", job.input)
                        .set("reason", outcome.reason));
        again.push_back(job.frame);
        break;
      case FrameOutcome::State::kNotRun:
        skipped.push(job.frame);
        again.push_back(job.frame);
        break;
    }
  }
  std::sort(again.begin(), again.end());
  std::string not_on_disk = plan.missing;
  std::erase(not_on_disk, ' ');

  Json used = Json::object();
  used.set("source", points.source)
      .set("black", point(points.black))
      .set("white", point(points.white));
  if (!points.ranged.empty()) used.set("ranged", points.ranged);
  if (points.source == "auto-range" && plan.jobs.size() > 1)
    used.set("frames_ranged", points.frames_ranged);
  if (options.range_from) used.set("range_from", *options.range_from);

  Json out = Json::object();
  out.set("schema", kJsonSchema)
      .set("kind", "render")
      .set("input", options.input)
      .set("output", options.output)
      .set("channel", std::string(kind.name))
      .set("bits", bits)
      .set("sequence", plan.sequence)
      .set("points", std::move(used))
      .set("frames_written", std::move(written))
      .set("frames_failed", std::move(failed))
      .set("frames_skipped", std::move(skipped))
      .set("frames_not_on_disk", not_on_disk)
      .set("render_again", frame_list_text(again))
      .set("seconds", seconds);
  return out;
}

}  // namespace lumenrake::cli
