// The media handlers of configuration bundles: properties files
// (PropertiesMediaHandler, type 265, ".properties") and manifests
// (ManifestMediaHandler, type 266, ".MF", ".conf", ".lang"). Bundles load
// through the media registry like any object and cannot be stored.
#pragma once

#include "io/media/media_handler.h"

namespace qu {

constexpr uint32_t kPropertiesMediaHandlerTypeId = QU_TYPE_PROPERTIES_MEDIA_HANDLER;
constexpr uint32_t kManifestMediaHandlerTypeId = QU_TYPE_MANIFEST_MEDIA_HANDLER;

extern const TypeRecord PropertiesMediaHandler_typeRecord;
extern const TypeRecord ManifestMediaHandler_typeRecord;

}  // namespace qu
