/*
 * Plays skeleton animations on numbered tracks, each holding a current entry and a chain of queued
 * ones. update moves the track times forward and turns what happened into pending notices; drain
 * then hands these to the listeners, first the entry's own and then the state's. Notices hold raw
 * entry pointers, so finished entries wait in retired_ until no notice is left. apply only reads
 * the track times and poses the skeleton from them.
 */
#include "engine/skeletal/animation_state.h"

#include <algorithm>
#include <cmath>

#include "engine/engine_log.h"

namespace morvane::engine::skeletal {

namespace {
// More loops than this in one update skip ahead (a tiny animation after a long frame).
constexpr int kMaxLoopsPerUpdate = 100;

std::string nameList(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& n : names) out += (out.empty() ? "" : ", ") + n;
  return out.empty() ? "none" : out;
}
}  // namespace

// A looping animation wraps and a single one holds its end: with a duration of 2, a track time of
// 5 gives 1 when looped and 2 otherwise.
float TrackEntry::animationTime() const {
  if (trackTime <= 0) return 0;
  const float d = animation_->duration;
  if (d <= 0) return 0;
  if (!loop) return std::min(trackTime, d);
  return std::fmod(trackTime, d);
}

AnimationState::~AnimationState() = default;

const Animation* AnimationState::find(std::string_view name) const {
  const Animation* a = data_ ? data_->findAnimation(name) : nullptr;
  if (!a)
    EngineLog::instance().warning("skeleton " + (data_ ? data_->name() : std::string("(none)")) +
                                  ": no animation \"" + std::string(name) + "\" (animations: " +
                                  (data_ ? nameList(data_->animationNames()) : "none") + ")");
  return a;
}

TrackEntry* AnimationState::start(int track, const Animation& animation, bool loop) {
  if (static_cast<std::size_t>(track) >= tracks_.size())
    tracks_.resize(static_cast<std::size_t>(track) + 1);
  auto entry = std::make_unique<TrackEntry>(animation, track, loop);
  TrackEntry* raw = entry.get();
  // Retiring first puts the old entry's notices ahead of the new Start. Nothing is delivered here,
  // so the caller can still set listeners on the returned entry and have them hear its Start.
  if (tracks_[static_cast<std::size_t>(track)])
    retire(std::move(tracks_[static_cast<std::size_t>(track)]), true);
  tracks_[static_cast<std::size_t>(track)] = std::move(entry);
  pending_.push_back({Kind::Start, raw, nullptr});
  return raw;
}

TrackEntry* AnimationState::setAnimation(int track, std::string_view name, bool loop) {
  if (track < 0) {
    EngineLog::instance().warning("skeleton animation \"" + std::string(name) + "\": track " +
                                  std::to_string(track) + " is below 0");
    return nullptr;
  }
  const Animation* animation = find(name);
  if (!animation) return nullptr;
  return start(track, *animation, loop);
}

TrackEntry* AnimationState::addAnimation(int track, std::string_view name, bool loop, float delay) {
  if (track < 0) {
    EngineLog::instance().warning("skeleton animation \"" + std::string(name) + "\": track " +
                                  std::to_string(track) + " is below 0");
    return nullptr;
  }
  const Animation* animation = find(name);
  if (!animation) return nullptr;
  TrackEntry* last = current(track);
  if (!last) {
    TrackEntry* entry = start(track, *animation, loop);
    // A negative track time counts up to zero; until then the entry fires no events and apply
    // passes over it.
    if (delay > 0) entry->trackTime = -delay;
    return entry;
  }
  while (last->next_) last = last->next_.get();
  auto entry = std::make_unique<TrackEntry>(*animation, track, loop);
  // The delay is measured in the previous entry's track time. Zero or less counts back from its
  // end: after a 2 second animation, -0.5 gives 1.5 and 0 gives 2.
  entry->delay = delay > 0 ? delay : std::max(0.0f, last->animationDuration() + delay);
  last->next_ = std::move(entry);
  return last->next_.get();
}

void AnimationState::retire(std::unique_ptr<TrackEntry> entry, bool interrupted) {
  if (interrupted) pending_.push_back({Kind::Interrupt, entry.get(), nullptr});
  pending_.push_back({Kind::End, entry.get(), nullptr});
  pending_.push_back({Kind::Dispose, entry.get(), nullptr});
  // Entries still queued never started: they are only disposed.
  for (TrackEntry* queued = entry->next_.get(); queued; queued = queued->next_.get())
    pending_.push_back({Kind::Dispose, queued, nullptr});
  // The whole chain is kept, since the Dispose notices just queued point into it.
  retired_.push_back(std::move(entry));
}

void AnimationState::clearTrack(int track) {
  if (track < 0 || static_cast<std::size_t>(track) >= tracks_.size()) return;
  if (auto& entry = tracks_[static_cast<std::size_t>(track)]) retire(std::move(entry), false);
}

void AnimationState::clearTracks() {
  for (std::size_t i = 0; i < tracks_.size(); ++i) clearTrack(static_cast<int>(i));
}

TrackEntry* AnimationState::current(int track) const {
  if (track < 0 || static_cast<std::size_t>(track) >= tracks_.size()) return nullptr;
  return tracks_[static_cast<std::size_t>(track)].get();
}

void AnimationState::advance(TrackEntry& entry, float delta) {
  const float from = entry.trackTime;
  const float to = from + delta;
  entry.trackTime = to;
  if (to < 0 || delta <= 0) return;
  const float d = entry.animationDuration();
  const auto& events = entry.animation().events;
  // Events at local times in [lo, hi) (hi included at an animation's end).
  auto fire = [&](float lo, float hi, bool throughEnd) {
    for (const EventKey& e : events)
      if (e.time >= lo && (e.time < hi || (throughEnd && e.time <= hi)))
        pending_.push_back({Kind::Event, &entry, &e});
  };
  const float start = std::max(from, 0.0f);
  if (d <= 0) {
    // With no duration there is one completion in total, however many updates follow.
    if (entry.completions_ == 0) {
      fire(0, 0, true);
      ++entry.completions_;
      pending_.push_back({Kind::Complete, &entry, nullptr});
    }
    return;
  }
  if (!entry.loop) {
    if (start >= d && entry.completions_ > 0) return;
    if (to >= d) {
      fire(start, d, true);
      ++entry.completions_;
      pending_.push_back({Kind::Complete, &entry, nullptr});
    } else {
      fire(start, to, false);
    }
    return;
  }
  float cursor = start;
  for (int loops = 0; cursor < to; ++loops) {
    if (loops == kMaxLoopsPerUpdate) {
      // The skipped loops are counted without notices. With a duration of 0.25 and a target of 30,
      // 100 loops reach 25 and the other 5 seconds add 20 completions.
      entry.completions_ += static_cast<int>((to - cursor) / d);
      break;
    }
    // A step across the boundary is split: going from 0.75 to 1.25 with duration 1 fires the keys
    // from 0.75 through 1, completes, then fires those from 0 up to but not including 0.25.
    const float loopStart = std::floor(cursor / d) * d;
    const float loopEnd = loopStart + d;
    if (to >= loopEnd) {
      fire(cursor - loopStart, d, true);
      ++entry.completions_;
      pending_.push_back({Kind::Complete, &entry, nullptr});
      cursor = loopEnd;
    } else {
      fire(cursor - loopStart, to - loopStart, false);
      break;
    }
  }
}

void AnimationState::update(float deltaTime) {
  // Delivers what setAnimation and the like queued since the last update, so Start callbacks run
  // before time moves.
  drain();
  for (std::size_t i = 0; i < tracks_.size(); ++i) {
    float remaining = deltaTime * timeScale;
    while (TrackEntry* entry = tracks_[i].get()) {
      TrackEntry* next = entry->next_.get();
      const float scaled = remaining * entry->timeScale;
      // While its time scale is zero or less, an entry does not hand over to the next one, which
      // also keeps the division below from meeting zero.
      if (!next || entry->trackTime + scaled < next->delay || entry->timeScale <= 0) {
        advance(*entry, scaled);
        break;
      }
      // Play up to the queued entry's start, then hand over what is left of the frame.
      const float step = std::max(0.0f, next->delay - entry->trackTime);
      advance(*entry, step);
      // Entry time is turned back into frame time. At scale 2, with 0.25 left to the delay and 0.5
      // of frame, the entry uses 0.125 and its successor gets 0.375.
      remaining -= step / entry->timeScale;
      std::unique_ptr<TrackEntry> done = std::move(tracks_[i]);
      // The successor is detached first, or retire would queue a Dispose for it too.
      tracks_[i] = std::move(done->next_);
      retire(std::move(done), false);
      pending_.push_back({Kind::Start, tracks_[i].get(), nullptr});
    }
  }
  drain();
}

void AnimationState::apply(Skeleton& skeleton) const {
  // Starting from the setup pose keeps earlier frames from leaking in; tracks follow in index
  // order, so a higher one is applied later.
  skeleton.setToSetupPose();
  for (const auto& entry : tracks_)
    if (entry && entry->trackTime >= 0)
      applyAnimation(entry->animation(), entry->animationTime(), skeleton);
}

void AnimationState::drain() {
  // A callback may change the state; what it causes is queued and delivered in this loop.
  if (draining_) return;
  draining_ = true;
  // A callback's error leaves the rest queued for the next delivery.
  struct Done {
    AnimationState& state;
    ~Done() {
      state.draining_ = false;
      // Entries can go only when no notice points to them; after a callback's error they stay
      // until a later delivery empties the queue.
      if (state.pending_.empty()) state.retired_.clear();
    }
  } done{*this};
  while (!pending_.empty()) {
    const Pending p = pending_.front();
    pending_.pop_front();
    TrackEntry& e = *p.entry;
    // Called through copies: a callback may replace itself.
    auto both = [&](const Listener& own, const Listener& all) {
      if (Listener call = own) call(e);
      if (Listener call = all) call(e);
    };
    switch (p.kind) {
      case Kind::Start:
        both(e.onStart, onStart);
        break;
      case Kind::Interrupt:
        both(e.onInterrupt, onInterrupt);
        break;
      case Kind::End:
        both(e.onEnd, onEnd);
        break;
      case Kind::Complete:
        both(e.onComplete, onComplete);
        break;
      case Kind::Dispose:
        both(e.onDispose, onDispose);
        break;
      case Kind::Event:
        if (EventListener call = e.onEvent) call(e, *p.event);
        if (EventListener call = onEvent) call(e, *p.event);
        break;
    }
  }
}

}  // namespace morvane::engine::skeletal
