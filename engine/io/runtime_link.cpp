#include "engine/io/runtime_link.h"

#include "engine/runtime.h"

namespace morvane::engine {

// Lives inside the pump function; the runtime destroying its pumps destroys it, which is how the
// link learns the runtime is gone.
struct RuntimeLink::Token {
  explicit Token(RuntimeLink* owner) : link(owner) {}
  Token(const Token&) = delete;
  Token& operator=(const Token&) = delete;
  RuntimeLink* link;
  ~Token() {
    if (link) link->detached();
  }
};

RuntimeLink::RuntimeLink(std::function<void()> drain) : drain_(std::move(drain)) {}

RuntimeLink::~RuntimeLink() {
  if (!runtime_) return;
  for (; waits_ > 0; --waits_) runtime_->endExternalWait();
  if (auto token = token_.lock()) token->link = nullptr;
  Runtime* runtime = runtime_;
  runtime_ = nullptr;
  runtime->removeFramePump(pumpId_);
}

void RuntimeLink::ensureAttached() {
  if (runtime_) return;
  Runtime* runtime = Runtime::currentOrNull();
  if (!runtime) return;
  runtime_ = runtime;
  auto token = std::make_shared<Token>(this);
  token_ = token;
  pumpId_ = runtime->addFramePump([token] {
    // A local copy: the pump list may move this function while the drain runs.
    std::shared_ptr<Token> self = token;
    if (self->link) self->link->drain_();
  });
}

void RuntimeLink::detached() {
  runtime_ = nullptr;
  token_.reset();
  waits_ = 0;
  ++epoch_;
}

RuntimeLink::Ticket RuntimeLink::beginWait() {
  ensureAttached();
  if (!runtime_) return 0;
  runtime_->beginExternalWait();
  ++waits_;
  return epoch_;
}

void RuntimeLink::endWait(Ticket ticket) {
  if (ticket == 0 || ticket != epoch_ || !runtime_ || waits_ <= 0) return;
  runtime_->endExternalWait();
  --waits_;
}

}  // namespace morvane::engine
