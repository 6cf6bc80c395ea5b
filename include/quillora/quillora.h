/* Quillora engine: the public C interface. */
#ifndef QUILLORA_H
#define QUILLORA_H

#include "quillora_types.h"
#include "quillora_ids.h"
#include "quillora_records.h"
#include "quillora_streams.h"
#include "quillora_codec.h"
#include "quillora_services.h"
#include "quillora_crypto.h"
#include "quillora_collections.h"
#include "quillora_values.h"
#include "quillora_api.h"
#include "quillora_ink.h"
#include "quillora_history.h"
#include "quillora_nn.h"
#include "quillora_files.h"
#include "quillora_media.h"
#include "quillora_json.h"
#include "quillora_dom.h"
#include "quillora_config.h"
#include "quillora_lang.h"
#include "quillora_xml.h"
#include "quillora_xpath.h"
#include "quillora_dom_nodes.h"

#endif /* QUILLORA_H */
