// The notification frame every edit runs in: the attach state of the node
// concerned, the notification depth that defers listener additions and
// removals, and the dispatch of one callback to the listeners that hear it.
#pragma once

#include <quillora/quillora.h>

#include "document/tree/dom_tree.h"

namespace qu {

bool Dom_isWithin(const DomNodeRecord* node, const DomNodeRecord* scope);
bool DomNotify_isPendingRemoval(const DomDocumentRecord* document, const void* listener);
void DomNotify_begin(DomDocumentRecord* document);
void DomNotify_end(EngineCore* engine, DomTree* tree);

// Who hears a callback: listeners scoped to the node concerned (or
// unscoped), every listener, or only the unscoped ones.
enum class DomReach { Scoped, Everyone, Unscoped };

// Calls one listener slot, will-callbacks first to last, did-callbacks last
// to first; listeners pending removal are skipped, and edits a listener
// makes compute their own attach state.
template <auto Slot, class... Args>
void DomNotify_call(EngineCore* engine, DomTree* tree, bool forward, DomReach reach, const DomNodeRecord* concerned,
                    Args... args) {
    DomDocumentRecord* document = tree->document;
    uint32_t n = document->listeners.count;
    for (uint32_t k = 0; k < n; ++k) {
        uint32_t i = forward ? k : n - 1 - k;
        if (i >= document->listeners.count) continue;
        DomListenerEntry entry = document->listeners.entries[i];
        auto slot = entry.functions ? entry.functions->*Slot : nullptr;
        if (!slot) continue;
        if (entry.scope && (reach == DomReach::Unscoped || (reach == DomReach::Scoped && !Dom_isWithin(concerned, entry.scope))))
            continue;
        if (document->pendingRemoves.count && DomNotify_isPendingRemoval(document, entry.listener)) continue;
        uint32_t saved = document->attachState;
        document->attachState = QU_DOM_ATTACH_UNKNOWN;
        slot(engine, entry.listener, tree, args...);
        document->attachState = saved;
    }
}

// One notifying operation. A tree without listeners skips the frame (no
// one would be called), so that deep builds do not walk to the document.
class DomEdit {
public:
    DomEdit(EngineCore* engine, DomTree* tree, const DomNodeRecord* concerned);
    ~DomEdit();
    DomEdit(const DomEdit&) = delete;
    DomEdit& operator=(const DomEdit&) = delete;

    // Callbacks are made: the node concerned belongs to the document.
    bool audible() const { return audible_; }

    template <auto Slot, class... Args>
    void will(const DomNodeRecord* concerned, Args... args) {
        if (audible_) DomNotify_call<Slot>(engine_, tree_, true, DomReach::Scoped, concerned, args...);
    }
    template <auto Slot, class... Args>
    void did(const DomNodeRecord* concerned, Args... args) {
        if (audible_) DomNotify_call<Slot>(engine_, tree_, false, DomReach::Scoped, concerned, args...);
    }
    template <auto Slot, class... Args>
    void toEveryone(bool forward, Args... args) {
        if (audible_) DomNotify_call<Slot>(engine_, tree_, forward, DomReach::Everyone, nullptr, args...);
    }
    template <auto Slot, class... Args>
    void toUnscoped(bool forward, Args... args) {
        if (audible_) DomNotify_call<Slot>(engine_, tree_, forward, DomReach::Unscoped, nullptr, args...);
    }

private:
    EngineCore* engine_;
    DomTree* tree_;
    bool framed_ = false;    // a notification was begun
    bool computed_ = false;  // this edit computed the attach state
    bool audible_ = false;
};

}  // namespace qu
