/*
 * Turns the outcome of a render into the one JSON document that `render --json` prints. The jobs
 * of the plan are matched by index with the outcomes of the report and sorted into written, failed
 * and not run, while the points of a written frame are looked up by frame number. The result joins
 * these lists with the options and the points of the whole render. Nothing is printed or changed
 * here, so it can also describe a run that ended in a failure.
 */
#include "commands/render_summary.h"

#include <algorithm>

#include "sequence/frame_list.h"
#include "sequence/range_file.h"

namespace lumenrake::cli {

namespace {

// A point without a value becomes a default Json instead of a number, so it can't be mistaken for
// a real point at 0.
Json point(const std::optional<double>& value) {
  return value ? Json(*value) : Json();
}

// The frames by outcome: written (with their points), failed (with the
// reason), not run; and those to render again, failed or not run.
struct FramesByOutcome {
  Json written = Json::array();
  Json failed = Json::array();
  Json skipped = Json::array();
  std::vector<int> again;
};

FramesByOutcome frames_by_outcome(const FramePlan& plan,
                                  const FrameRunReport& report,
                                  const FramePointsLog& frame_points) {
  FramesByOutcome out;
  for (std::size_t i = 0; i < plan.jobs.size(); ++i) {
    const FrameJob& job = plan.jobs[i];
    // The report may hold fewer outcomes than the plan has jobs; a job beyond its end takes a
    // default outcome, so no job is dropped and no read goes out of bounds.
    const FrameOutcome outcome =
        i < report.outcomes.size() ? report.outcomes[i] : FrameOutcome{};
    switch (outcome.state) {
      case FrameOutcome::State::kWritten: {
        const FramePoints p = frame_points.of(job.frame);
        out.written.push(Json::object()
                             .set("frame", job.frame)
                             .set("output", job.output)
                             .set("black", point(p.black))
                             .set("white", point(p.white)));
        break;
      }
      case FrameOutcome::State::kFailed:
        out.failed.push(Json::object()
                            .set("frame", job.frame)
                            .set("input", job.input)
                            .set("reason", outcome.reason));
        out.again.push_back(job.frame);
        break;
      case FrameOutcome::State::kNotRun:
        out.skipped.push(job.frame);
        out.again.push_back(job.frame);
        break;
    }
  }
  // Failed and not-run frames were added in job order; jobs for frames 7 then 3 give 3, 7 here.
  std::sort(out.again.begin(), out.again.end());
  return out;
}

// The points the render used and where they came from.
Json points_json(const RenderOptions& options, const FramePlan& plan,
                 const PointsUsed& points) {
  Json used = Json::object();
  used.set("source", points.source)
      .set("black", point(points.black))
      .set("white", point(points.white));
  if (!points.ranged.empty()) used.set("ranged", points.ranged);
  // A sequence whose frames were each ranged alone has the source "auto-range-per-frame", so it
  // gets no count.
  if (points.source == "auto-range" && plan.jobs.size() > 1)
    used.set("frames_ranged", points.frames_ranged);
  if (options.range_from) used.set("range_from", *options.range_from);
  return used;
}

}  // namespace

Json render_summary(const RenderOptions& options, const ChannelKind& kind,
                    int bits, const FramePlan& plan,
                    const FrameRunReport& report, const PointsUsed& points,
                    const FramePointsLog& frame_points, double seconds) {
  FramesByOutcome frames = frames_by_outcome(plan, report, frame_points);
  std::string not_on_disk = plan.missing;
  // Works on a copy, as the plan is const: "3, 5-7" would become "3,5-7".
  std::erase(not_on_disk, ' ');
  Json out = Json::object();
  out.set("schema", kJsonSchema)
      .set("kind", "render")
      .set("input", options.input)
      .set("output", options.output)
      .set("channel", std::string(kind.name))
      .set("bits", bits)
      .set("sequence", plan.sequence)
      .set("points", points_json(options, plan, points))
      .set("frames_written", std::move(frames.written))
      .set("frames_failed", std::move(frames.failed))
      .set("frames_skipped", std::move(frames.skipped))
      .set("frames_not_on_disk", not_on_disk)
      .set("render_again", frame_list_text(frames.again))
      .set("seconds", seconds);
  return out;
}

}  // namespace lumenrake::cli
