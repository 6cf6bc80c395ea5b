// The event handler's forwarding mode: a caller's IXmlHandler hears the
// document with each start tag's attributes on a DomCursor.
#include "tests/document/xml/xml_test_support.h"

#include "document/tree/dom_cursor.h"

namespace qu::test {
namespace {

// A registered test class, EventLog, turns the handler's callbacks into one string, so a test can
// compare a whole parse with one line of expected text. The fixture registers the type, and
// events() connects listener, handler and parser in that order, runs the parse and destroys them
// again. The callbacks write through pointers into the fixture, so the log and a retained cursor
// outlive the listener. The other tests look into such a cursor, the handler's choice between
// listener and tree, and building below a given node.
constexpr uint32_t kListenerTypeId = 9701;

// The base comes first so that the object's address also serves as its RefCountedObject, on which
// the base construct and destroy functions work. Both pointers are borrowed from the fixture and
// nothing here frees them.
struct EventLog {
    RefCountedObject base;
    std::string* log;
    DomCursor** kept;
};

// Gives name=type:value, so that a test sees the type chosen for a value as well as its text:
// x='1' reads "x=9:1" and q:y='s' reads "q:y=2:s". The result is a copy, so it does not depend on
// the local buffer the conversion may have used.
std::string Attribute_text(EngineCore* engine, DomNodeRecord* a) {
    char buffer[kDocTextBuffer];
    uint32_t length = 0;
    auto* text = TypedValue_toText(engine, Dom_value(a), a->valueType, &length, buffer);
    return std::string(reinterpret_cast<const char*>(Dom_attribute(a)->name)) + "=" + std::to_string(a->valueType) +
           ":" + std::string(reinterpret_cast<const char*>(text), length);
}

std::string& Log(void* h) { return *static_cast<EventLog*>(h)->log; }
// The comma operator runs the append first and then yields true, the result every callback of this
// listener gives.
bool On_start(EngineCore*, void* h) { return Log(h) += "start ", true; }
bool On_end(EngineCore*, void* h) { return Log(h) += "end", true; }
// The default namespace arrives with an empty prefix and is logged as "ns(=u)"; a null prefix or
// URI could not be appended here.
bool On_namespace(EngineCore*, void* h, const char* prefix, const char* uri) {
    return Log(h) += std::string("ns(") + prefix + "=" + uri + ") ", true;
}
// Reads the attributes by index while the callback runs and adds the finished tag to the log in
// one piece.
bool On_element(EngineCore* engine, void* h, const char* name, DomCursor* cursor) {
    std::string text = std::string("<") + name;
    const DomCursorFunctions& f = DomCursor_functions;
    for (uint32_t i = 0; i < f.countAttributes(engine, cursor); ++i)
        text += " " + Attribute_text(engine, f.getAttributeAt(engine, cursor, i));
    Log(h) += text + "> ";
    // Only the first element's cursor is taken, because a filled slot is left alone. The retain
    // keeps it usable after the parse, and TearDown gives that reference back.
    if (auto** kept = static_cast<EventLog*>(h)->kept)
        if (!*kept) *kept = static_cast<DomCursor*>(RefCountedObject_retain(engine, cursor));
    return true;
}
bool On_endElement(EngineCore*, void* h, const char* name) { return Log(h) += std::string("</") + name + "> ", true; }
bool On_characters(EngineCore*, void* h, const char* text) {
    return Log(h) += std::string("'") + text + "' ", true;
}
bool On_pi(EngineCore*, void* h, const char* target, const char* data) {
    return Log(h) += std::string("?") + target + "(" + data + ") ", true;
}

// The initializers are positional, so their order must follow IXmlHandlerFunctions; the two null
// slots are callbacks this listener does without.
const IXmlHandlerFunctions EventLog_functions = {On_start, On_end, On_namespace, nullptr, On_element,
                                                 On_endElement, On_characters, nullptr, On_pi};
// The method table points to the type record, which points to the class table, which points back
// to the method table. This declaration breaks the circle; without extern, a const object would
// need its initializer here.
extern const TypeRecord EventLog_typeRecord;
const MethodTable EventLog_methods = {RefCountedObject_destroy, &EventLog_typeRecord};
const ConstructorTable EventLog_constructors = {RefCountedObject_construct, nullptr, nullptr};
// The interface query ties QU_TYPE_IXML_HANDLER to EventLog_functions, which makes an EventLog
// acceptable as a listener.
const ClassTable EventLog_classTable =
    ClassKit_table(ClassKit_instanceSize<EventLog>, &EventLog_methods, &EventLog_constructors,
                   {.queryInterface = ClassKit_queryOne<QU_TYPE_IXML_HANDLER, &EventLog_functions>});
const TypeRecord EventLog_typeRecord = ClassKit_class(kListenerTypeId, QU_TYPE_REF_COUNTED_OBJECT, &EventLog_classTable);

class XmlEventsTest : public XmlTest {
public:
    std::string log;
    DomCursor* kept = nullptr;
    void SetUp() override {
        XmlTest::SetUp();
        // Registration must come before events() or a test creates an object by kListenerTypeId.
        ASSERT_TRUE(TypeRegistry_register(engine, &EventLog_typeRecord));
    }
    void TearDown() override {
        // The cursor is released while the engine is still up, before the listener type and then
        // the base fixture go.
        if (kept) RefCountedObject_release(engine, kept);
        TypeRegistry_unregister(engine, &EventLog_typeRecord);
        XmlTest::TearDown();
    }
    // The events of a document read in forwarding mode; "!" on a failed parse.
    std::string events(const std::string& text, bool keepCursor = false) {
        // Tests call this in a loop, so each run starts with an empty log. The kept cursor is not
        // reset: a second run that asks for one would still hold the first.
        log.clear();
        auto* listener = static_cast<EventLog*>(create(kListenerTypeId));
        listener->log = &log;
        listener->kept = keepCursor ? &kept : nullptr;
        auto* lexer = static_cast<Lexer*>(create(kXmlLexerTypeId));
        auto* parser = static_cast<LrParser*>(create(kXmlParserTypeId));
        auto* handler = static_cast<XmlSaxHandler*>(create(kXmlSaxHandlerTypeId));
        EXPECT_TRUE(XmlSaxHandler_setHandler(engine, handler, listener));
        LrParser_methods(parser)->setTarget(engine, parser, handler);
        int32_t result = LrParser_run(engine, parser, lexer, u8(text.c_str()), 0);
        // The parser goes first and the listener last, so each object is destroyed before the one
        // it was set up to use.
        TypeRegistry_destroyObject(engine, parser);
        TypeRegistry_destroyObject(engine, lexer);
        TypeRegistry_destroyObject(engine, handler);
        TypeRegistry_destroyObject(engine, listener);
        // The events heard before a failure stay in the result, which lets a test see how far the
        // parse came.
        return result < 0 ? "!" + log : log;
    }
};

struct EventCase {
    const char* text;
    const char* events;
};

TEST_F(XmlEventsTest, ForwardedEventsInDocumentOrder) {
    // Blank text between tags gives no event, but a blank next to a CDATA section or a reference
    // does, as ' '. Text pieces are reported one by one and not joined. The XML declaration is not
    // reported as an instruction, and namespace declarations come before their element instead of
    // among its attributes.
    const EventCase cases[] = {
        {"<a x='1'><b/>t</a>", "start <a x=9:1> <b> </b> 't' </a> end"},
        {"<a> <b/> </a>", "start <a> <b> </b> </a> end"},
        {"<a> x <![CDATA[y]]> &amp; </a>", "start <a> ' x ' 'y' ' ' '&' ' ' </a> end"},
        {"<?xml version='1.0'?><?p d?><r xmlns='u' xmlns:q='v' q:y='s' z='2.5'><?i j?></r>",
         "start ?p(d) ns(=u) ns(q=v) <r q:y=2:s z=5:2.5> ?i(j) </r> end"},
    };
    for (const EventCase& c : cases) EXPECT_EQ(events(c.text), c.events) << c.text;
}

// An end tag must close the element its start tag opened in this mode too.
TEST_F(XmlEventsTest, AMismatchedEndTagFailsTheForwardedParse) {
    // The inner </b> matches and is reported; </c> does not match <a>, so neither an end tag nor
    // "end" follows. Blanks after the name in an end tag do not matter, but the prefix does: </a>
    // cannot close <p:a>.
    EXPECT_EQ(events("<a><b>x</b></c>"), "!start <a> <b> 'x' </b> ");
    EXPECT_EQ(events("<a><b/></a >"), "start <a> <b> </b> </a> end");
    EXPECT_EQ(events("<p:a></a>"), "!start <p:a> ");
}

TEST_F(XmlEventsTest, TheCursorsEntries) {
    // The parser, handler and listener are gone when this returns; the cursor lives on through the
    // reference taken in On_element.
    events("<a s='x' b='true' i='-1' u='7' d='0.5'/>", true);
    ASSERT_NE(kept, nullptr);
    const DomCursorFunctions& f = DomCursor_functions;
    EXPECT_EQ(f.countAttributes(engine, kept), 5u);
    DomNodeRecord* a = nullptr;
    std::string walked;
    // Both calls store the next record in a, and null ends the walk. The sign decides the integer
    // type: -1 is type 4 and 7 is type 9.
    for (f.firstAttribute(engine, kept, &a); a; f.nextAttribute(engine, kept, &a)) walked += Attribute_text(engine, a) + " ";
    EXPECT_EQ(walked, "s=2:x b=6:true i=4:-1 u=9:7 d=5:0.5 ");
    ASSERT_NE(f.findAttribute(engine, kept, u8("u")), nullptr);
    EXPECT_EQ(f.findAttribute(engine, kept, u8("v")), nullptr);
    // Index 5 is one past the last of five entries, so the result is null and the error is set.
    EXPECT_EQ(f.getAttributeAt(engine, kept, 5), nullptr);
    EXPECT_EQ(lastError(), QU_ERR_OUT_OF_RANGE);
    int visits = 0;
    // The visitor returns true on its first visit (1 < 2) and false on its second (2 < 2). That
    // stops the walk with three entries unvisited and makes the call return false.
    EXPECT_FALSE(f.forEachAttribute(
        engine, kept, [](EngineCore*, DomNodeRecord*, void* n) { return ++*static_cast<int*>(n) < 2; }, &visits));
    EXPECT_EQ(visits, 2);
    // Four of the five names exist already and are overwritten; only "n" is new, so the count goes
    // from 5 to 6. Entry 0 is still "s", so a change keeps its place.
    EXPECT_TRUE(f.setAttributeString(engine, kept, u8("s"), nullptr, u8("y"), nullptr));
    EXPECT_TRUE(f.setAttributeBool(engine, kept, u8("n"), nullptr, 0));
    EXPECT_TRUE(f.setAttributeInt64(engine, kept, u8("i"), nullptr, -5));
    EXPECT_TRUE(f.setAttributeUInt64(engine, kept, u8("u"), nullptr, 8));
    EXPECT_TRUE(f.setAttributeDouble(engine, kept, u8("d"), nullptr, 1.25));
    EXPECT_EQ(Attribute_text(engine, f.getAttributeAt(engine, kept, 0)), "s=2:y");
    EXPECT_EQ(f.countAttributes(engine, kept), 6u);
}

TEST_F(XmlEventsTest, TheModeIsGivenOnce) {
    auto* handler = static_cast<XmlSaxHandler*>(create(kXmlSaxHandlerTypeId));
    auto* notListener = create(QU_TYPE_STRING_PRINTER);
    // An object without the listener interface is refused, and the refusal leaves the mode open:
    // useTree still succeeds after it.
    EXPECT_FALSE(XmlSaxHandler_setHandler(engine, handler, notListener));
    EXPECT_EQ(lastError(), QU_ERR_INVALID_OBJECT_KIND);
    EXPECT_TRUE(XmlSaxHandler_useTree(engine, handler, tree));
    EXPECT_FALSE(XmlSaxHandler_useTree(engine, handler, tree));
    EXPECT_EQ(lastError(), QU_ERR_INVALID_STATE);
    auto* listener = create(kListenerTypeId);
    // This listener would be accepted by a new handler; here the state is the reason, since the
    // tree was chosen first.
    EXPECT_FALSE(XmlSaxHandler_setHandler(engine, handler, listener));
    EXPECT_EQ(lastError(), QU_ERR_INVALID_STATE);
    for (void* o : {static_cast<void*>(handler), notListener, listener}) TypeRegistry_destroyObject(engine, o);
}

// Building into a given tree below a chosen node.
TEST_F(XmlEventsTest, TheInsertionParentReceivesTheRoot) {
    ASSERT_TRUE(buildSample());
    auto* lexer = static_cast<Lexer*>(create(kXmlLexerTypeId));
    auto* parser = static_cast<LrParser*>(create(kXmlParserTypeId));
    auto* handler = static_cast<XmlSaxHandler*>(create(kXmlSaxHandlerTypeId));
    ASSERT_TRUE(XmlSaxHandler_useTree(engine, handler, tree));
    // The new root goes below b, between its start and end in the snapshot, and the siblings a and
    // c stay as they were.
    XmlSaxHandler_setInsertionParent(engine, handler, b);
    LrParser_methods(parser)->setTarget(engine, parser, handler);
    EXPECT_EQ(LrParser_run(engine, parser, lexer, u8("<n k='v'>t</n>"), 0), 1);
    EXPECT_EQ(snap(), "<r x=\"1\" y=\"2\"><a></a><b><n k=\"v\">'t'</n></b><c></c></r>");
    // The casts give the braced list a single element type, which the range loop needs.
    for (void* o : {static_cast<void*>(parser), static_cast<void*>(lexer), static_cast<void*>(handler)})
        TypeRegistry_destroyObject(engine, o);
}

}  // namespace
}  // namespace qu::test
