// A temporary path made from a caller's text in a charset, destroyed on the
// way out: how the public file and media entry points take paths.
#pragma once

#include "core/engine/core_services.h"
#include "core/object/in_place.h"
#include "io/path/path.h"

namespace qu {

// A temporary style-0 path from a caller's text, destroyed on the way out.
class TextPath {
public:
    TextPath(EngineCore* engine, ObjectReference* charset, const MemoryStreamParams* text,
             uint32_t style = QU_PATH_STYLE_GENERIC)
        : engine_(engine) {
        if (!text || (!text->data && text->size)) {
            Error_fail(engine, QU_ERR_INVALID_POINTER);
            return;
        }
        PathParams params{style, text, charset};
        made_ = InPlace_constructWith(engine, &path_, sizeof path_, &Path_classTable, &params, sizeof params);
    }
    ~TextPath() {
        if (made_) Path_destroy(engine_, &path_);
    }
    TextPath(const TextPath&) = delete;
    TextPath& operator=(const TextPath&) = delete;
    explicit operator bool() const { return made_; }
    Path* get() { return &path_; }

private:
    EngineCore* engine_;
    Path path_{};
    bool made_ = false;
};

}  // namespace qu
