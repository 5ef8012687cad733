#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/skeletal/skeleton.h"
#include "engine/skeletal/skeleton_data.h"
#include "engine/tracked.h"

namespace morvane::engine::skeletal {

class AnimationState;

// One animation playing (or queued) on a track. Scripts keep handles to entries: an entry lives
// until it is disposed (replaced, cleared, or ended by the entry queued after it) and its
// dispose callback has run.
class TrackEntry : public Tracked {
 public:
  using Listener = std::function<void(TrackEntry&)>;
  using EventListener = std::function<void(TrackEntry&, const EventKey&)>;

  TrackEntry(const Animation& animation, int track, bool loops)
      : loop(loops), animation_(&animation), track_(track) {}

  const Animation& animation() const { return *animation_; }
  const std::string& animationName() const { return animation_->name; }
  float animationDuration() const { return animation_->duration; }
  int trackIndex() const { return track_; }
  // The entry queued to follow this one, or null.
  TrackEntry* next() const { return next_.get(); }

  bool loop;
  float timeScale = 1;
  // For a queued entry: the track time of the entry before it at which it starts.
  float delay = 0;
  // Seconds played (scaled); negative while an entry added with a delay waits to start.
  float trackTime = 0;
  // The time in the animation that poses the skeleton: wrapped when looping, else held at the
  // end; 0 while waiting.
  float animationTime() const;
  // Whether the animation has played through once.
  bool isComplete() const { return completions_ > 0; }

  Listener onStart, onInterrupt, onEnd, onComplete, onDispose;
  EventListener onEvent;

 private:
  friend class AnimationState;
  friend class SkeletonGraphic;  // copies carry the completion count
  const Animation* animation_;
  int track_;
  int completions_ = 0;
  std::unique_ptr<TrackEntry> next_;
};

// Tracks of animations over one skeleton's data. Each track plays one entry, with a queue of
// entries to follow; tracks apply in order, a later track's keys replacing an earlier one's.
// Advanced by update with the frame's time; callbacks of what happened during a change or an
// update are delivered at the next update, in the order things happened (an entry replaced by
// setAnimation: interrupt, end, dispose; then the new entry's start).
class AnimationState : public Tracked {
 public:
  using Listener = TrackEntry::Listener;
  using EventListener = TrackEntry::EventListener;

  explicit AnimationState(std::shared_ptr<SkeletonData> data) : data_(std::move(data)) {}
  ~AnimationState() override;
  const std::shared_ptr<SkeletonData>& data() const { return data_; }

  float timeScale = 1;

  // Plays the named animation on the track now, replacing what the track played and its queue.
  // An animation the skeleton lacks changes nothing, logs a warning and returns null.
  TrackEntry* setAnimation(int track, std::string_view name, bool loop);
  // Queues the animation after the track's last entry. delay > 0: seconds of that entry's track
  // time; delay <= 0: its duration plus delay. On an empty track it plays now, waiting `delay`
  // seconds first when positive.
  TrackEntry* addAnimation(int track, std::string_view name, bool loop, float delay);
  // Ends the track's entry and drops its queue.
  void clearTrack(int track);
  void clearTracks();
  TrackEntry* current(int track) const;
  int trackCount() const { return static_cast<int>(tracks_.size()); }

  // Delivers what is pending, advances every track by deltaTime × timeScale × the entry's
  // time scale (moving on to queued entries when their delay is reached), then delivers the
  // callbacks of the advance: events and completions in the order of the animation.
  void update(float deltaTime);
  // Poses the skeleton from its setup pose with every track's current entry.
  void apply(Skeleton& skeleton) const;

  // Called for every entry, after the entry's own callback.
  Listener onStart, onInterrupt, onEnd, onComplete, onDispose;
  EventListener onEvent;

 private:
  enum class Kind { Start, Interrupt, End, Complete, Dispose, Event };
  struct Pending {
    Kind kind;
    TrackEntry* entry;
    const EventKey* event;
  };
  const Animation* find(std::string_view name) const;
  TrackEntry* start(int track, const Animation& animation, bool loop);
  // Queues end and dispose of an entry and dispose of its queue, and keeps them until then.
  void retire(std::unique_ptr<TrackEntry> entry, bool interrupted);
  void advance(TrackEntry& entry, float delta);
  void drain();
  std::shared_ptr<SkeletonData> data_;
  std::vector<std::unique_ptr<TrackEntry>> tracks_;
  std::deque<Pending> pending_;
  std::vector<std::unique_ptr<TrackEntry>> retired_;
  bool draining_ = false;
};

}  // namespace morvane::engine::skeletal
