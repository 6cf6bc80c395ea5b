// Printing writes what the tree holds, as node handles print their node: no
// XML declaration and none of the checks of a store, so that a tree being
// built (several top-level nodes, say) still shows.
#include "document/dom/dom_tree_print.h"

#include "core/engine/core_services.h"
#include "core/text/text_printer.h"
#include "document/tree/dom_tree.h"
#include "document/xml/xml_writer.h"

namespace qu {

bool DomTree_print(EngineCore* engine, void* object, TextPrinter* printer) {
    auto* tree = static_cast<DomTree*>(object);
    if (!tree || !printer) return Error_fail(engine, QU_ERR_INVALID_POINTER);
    XmlWriterContext context{tree, printer, nullptr, 0, 0, {}};
    bool written = XmlWriter_writeElement(engine, &DomTree_getDocument(engine, tree)->node, &context);
    TextPrinter_flush(engine, printer);
    return written && TextPrinter_isOk(engine, printer);
}

const IPrintableImplementation DomTree_printable = {DomTree_print};

}  // namespace qu
