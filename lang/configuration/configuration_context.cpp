// Configuration contexts (ConfigurationContext, type 257) and the two
// interfaces applications configure recognizers through: IConfigurationManager
// (260) on a manager and IConfigurationContext (261) on a context. Texts come
// in the caller's charset and reach the manager as UTF-8; texts out go back
// in the caller's charset.
#include "lang/configuration/configuration_context.h"

#include <cstring>

#include "base/charset/charset_object.h"
#include "core/api/api_support.h"
#include "core/engine/core_services.h"
#include "core/engine/engine_charset.h"
#include "core/memory/byte_buffer.h"
#include "core/object/object.h"
#include "core/object/reference_table.h"
#include "core/object/ref_counted_object.h"
#include "core/text/string_printer.h"
#include "core/type/class_kit.h"
#include "core/type/type_registry.h"
#include "io/path/path.h"
#include "lang/configuration/well_formed_utf8.h"

namespace qu {
namespace {

// ---- The context ------------------------------------------------------------------------

void ConfigurationContext_destroy(EngineCore* engine, void* object) {
    // Also called by the constructor on a context that is only partly built, which is why the
    // members are tested before use.
    auto* context = static_cast<ConfigurationContext*>(object);
    if (context->manager) {
        // The run ends first, while the manager, the messages and the target it was started with
        // are all still held.
        ConfigurationManager_endRun(engine, context->manager, &context->run);
        RefCountedObject_release(engine, context->manager);
    }
    if (context->messages) TypeRegistry_destroyObject(engine, context->messages);
    // The context's own hold on the target: external, so that the target's
    // properties stay writable while the context lives.
    if (context->run.target) RefCountedObject_releaseExternalRef(engine, context->run.target, true);
    context->manager = nullptr;
    context->messages = nullptr;
    context->run.target = nullptr;
    RefCountedObject_destroy(engine, object);
}

// Builds a context from two object references, a manager and a target. The arguments are checked
// before the base object is constructed, so those failures have nothing to undo; later failures go
// through ConfigurationContext_destroy.
bool ConfigurationContext_construct(EngineCore* engine, void* object, const void* params, uint64_t size) {
    // The parameter block's size tells which constructor is meant, so a different size is answered
    // as no such constructor.
    if (size != sizeof(ConfigurationContextParams)) return Error_fail(engine, QU_ERR_NO_SUCH_CONSTRUCTOR);
    if (!params) return Error_fail(engine, QU_ERR_INVALID_POINTER);
    const auto* block = static_cast<const ConfigurationContextParams*>(params);
    void* managerObject = block->manager ? Api_resolveObject(engine, block->manager) : nullptr;
    void* target = block->target ? Api_resolveObject(engine, block->target) : nullptr;
    // A null reference and one that does not resolve end here alike. A code already recorded by
    // the resolver is meant to stand.
    if (!managerObject || !target) return Error_failUnlessHeld(engine, QU_ERR_INVALID_POINTER);
    TypeHandle managerType = TypeRegistry_find(engine, kConfigurationManagerTypeId);
    if (!Object_isInstanceOf(engine, managerObject, managerType)) return Error_fail(engine, QU_ERR_NOT_SUPPORTED);
    if (!RefCountedObject_construct(engine, object)) return false;
    auto* context = static_cast<ConfigurationContext*>(object);
    // Emptied before any step that can fail, so that the destroy call below does not act on stale
    // pointers.
    context->manager = nullptr;
    context->messages = nullptr;
    context->run = RunContext{};
    auto* manager = static_cast<ConfigurationManager*>(managerObject);
    context->messages = static_cast<StringPrinter*>(
        TypeRegistry_createDefault(engine, TypeRegistry_find(engine, kStringPrinterTypeId)));
    // The steps form a chain: once one fails, the later ones are skipped. The manager is stored
    // after its retain has succeeded, so destroy does not release a reference that was never
    // taken.
    bool ok = context->messages && RefCountedObject_retain(engine, manager);
    if (ok) context->manager = manager;
    // The run gets the context's own printer for its output, which is what
    // IConfigurationContext_getMessages reads later.
    ok = ok && ConfigurationManager_beginRun(engine, manager, &context->run, target, nullptr, &context->messages->base);
    // The run stores the target without a count; the context lives across
    // calls, so it holds the target until it goes.
    ok = ok && RefCountedObject_addExternalRef(engine, target);
    if (!ok) {
        // Taking the external reference is the last step, so on failure the context does not hold
        // one. Without clearing the target, destroy would release a reference that belongs to
        // someone else.
        context->run.target = nullptr;
        ConfigurationContext_destroy(engine, object);
        return Error_failUnlessHeld(engine, QU_ERR_OUT_OF_MEMORY);
    }
    return true;
}

// Both interfaces are served through their entry points.
const uint8_t kServed = 1;

// A non-null pointer just means yes. The marker byte is no function table, so callers must not use
// the result as one.
const void* ConfigurationContext_query(EngineCore*, uint32_t id) {
    return id == QU_TYPE_ICONFIGURATION_CONTEXT ? &kServed : nullptr;
}

const MethodTable ConfigurationContext_methods = {ConfigurationContext_destroy, &ConfigurationContext_typeRecord};
const ConstructorTable ConfigurationContext_constructors = {nullptr, nullptr, ConfigurationContext_construct};
const ClassTable ConfigurationContext_classTable =
    ClassKit_table(ClassKit_instanceSize<ConfigurationContext>, &ConfigurationContext_methods,
                   &ConfigurationContext_constructors, {.queryInterface = ConfigurationContext_query});

// ---- Texts in and out -------------------------------------------------------------------

// A caller's text decoded to NUL-terminated UTF-8, freed with the frame. A
// well-formed NUL-terminated UTF-8 text is used where it is.
class InText {
public:
    // Has three outcomes: the caller's own text used in place, a decoded copy, or a failure that
    // leaves the object false. Callers test the object before they use text(). When the text is
    // used in place, the caller's memory must stay unchanged for as long as this object lives.
    InText(EngineCore* engine, ObjectReference* charset, const MemoryStreamParams* text) : engine_(engine) {
        // Null data is accepted with size zero, as an empty text; with another size it is an
        // error.
        if (!text || (!text->data && text->size)) {
            Error_fail(engine, QU_ERR_INVALID_POINTER);
            return;
        }
        // The unknown size marks a NUL-terminated text, the one form that can be used without a
        // copy.
        if (text->data && text->size == kTextUnknownSize) {
            Charset* resolved = Charset_resolve(engine, charset, QU_ERR_INVALID_OBJECT_KIND);
            if (!resolved) return;
            auto* bytes = reinterpret_cast<const char*>(text->data);
            // The length is measured for UTF-8 alone, after checking that the first byte can be
            // read. Zero, which an empty text gives too, sends the text on to the decoder.
            size_t length = resolved->codec && resolved->codec->id == QU_CHARSET_UTF8 &&
                                    CoreServices_isReadable(engine, text->data, 1)
                                ? std::strlen(bytes)
                                : 0;
            // Text that is not well formed falls through to decoding, so the manager is not handed
            // the raw bytes.
            if (length && Utf8_isWellFormed(text->data, text->data + length)) {
                inPlace_ = bytes;
                ok_ = true;
                return;
            }
        }
        if (text->data && !Charset_decode(engine, charset, text, &buffer_, EngineCharset_codec(engine, QU_CHARSET_UTF8),
                                          kDecodeAllowEmpty))
            return;
        // Reserved even for an empty text, so that there are bytes to hold the NUL and text() does
        // not return null. The NUL lies one past the length, so this relies on ByteBuffer_reserve
        // keeping a spare byte.
        if (!ByteBuffer_reserve(engine, 1, &buffer_, buffer_.length)) return;
        buffer_.bytes[buffer_.length] = 0;
        ok_ = true;
    }
    // Frees the decoded copy; a text used in place stays the caller's.
    ~InText() { CoreServices_free(engine_, buffer_.bytes); }
    InText(const InText&) = delete;
    InText& operator=(const InText&) = delete;
    explicit operator bool() const { return ok_; }
    const char* text() const { return inPlace_ ? inPlace_ : reinterpret_cast<const char*>(buffer_.bytes); }

private:
    EngineCore* engine_;
    const char* inPlace_ = nullptr;
    ByteBuffer buffer_{};
    bool ok_ = false;
};

// The two names most calls take, decoded together.
struct BundleAndConfiguration {
    // The second name is decoded even when the first one fails. The combined test covers both, so
    // a call checks once.
    InText bundle;
    InText configuration;
    BundleAndConfiguration(EngineCore* engine, ObjectReference* charset, const MemoryStreamParams* bundleName,
                           const MemoryStreamParams* configurationName)
        : bundle(engine, charset, bundleName), configuration(engine, charset, configurationName) {}
    explicit operator bool() const { return bundle && configuration; }
};

// As every text the engine hands out: what does not fit is counted, and the
// output's size receives the whole length.
bool textOut(EngineCore* engine, const ByteBuffer& utf8, ObjectReference* charset, MemoryStreamParams* output) {
    // Checked here, after the text has been produced, so a missing output fails the call although
    // the manager did its work.
    if (!output) return Error_fail(engine, QU_ERR_INVALID_POINTER);
    return Charset_encodeCodec(engine, &utf8, EngineCharset_codec(engine, QU_CHARSET_UTF8), charset, output);
}

// The charset reference of a listing: NULL (the default) or a Charset.
bool listingCharset(ApiCall& call, ObjectReference* charset) {
    // Asked before a listing starts, so a bad charset fails the call even when there are no names
    // to deliver.
    return Charset_resolve(call.engine(), charset, QU_ERR_INVALID_OBJECT_KIND) != nullptr;
}

// Names handed to an application's callback in its charset, through one
// buffer for the whole listing.
struct NameListing {
    // Has no destructor: the call that creates a listing frees encoded once the walk is over,
    // whether it succeeded or not.
    EngineCore* engine;
    ObjectReference* handle;
    ObjectReference* charset;
    QuConfigurationNameCallback callback;
    void* user;
    ByteBuffer encoded{};

    // Encodes one name and hands it to the application. The text points into the shared buffer,
    // which the next name overwrites, so the callback has to copy what it keeps.
    bool deliver(const char* name) {
        // A view of the name, not a copy; the cast is there because ByteBuffer holds a non-const
        // pointer.
        ByteBuffer source{reinterpret_cast<uint8_t*>(const_cast<char*>(name)), uint32_t(std::strlen(name)),
                          uint32_t(std::strlen(name))};
        // The encoder counts past a full buffer: a second pass fits.
        for (;;) {
            // The first name meets a capacity of 0, so its first pass only counts. A result of 5
            // bytes reserves 5 and fits on the second pass; later names that fit the buffer need a
            // single pass.
            MemoryStreamParams out{encoded.bytes, encoded.capacity};
            if (!Charset_encodeCodec(engine, &source, EngineCharset_codec(engine, QU_CHARSET_UTF8), charset, &out))
                return false;
            if (out.size <= encoded.capacity) {
                // An empty name may arrive before any buffer exists; the literal gives the
                // callback a non-null pointer with size 0. The size is what bounds the text, as no
                // NUL is added.
                MemoryStreamParams text{encoded.bytes ? encoded.bytes : reinterpret_cast<const uint8_t*>(""), out.size};
                return callback(handle, charset, &text, user);
            }
            // Tested before the size is narrowed to 32 bits, with some room left below the limit.
            if (out.size > UINT32_MAX - 8 || !ByteBuffer_reserve(engine, 1, &encoded, uint32_t(out.size))) return false;
        }
    }
};

bool IConfigurationManager_onName(EngineCore*, const char* name, void* user) {
    return static_cast<NameListing*>(user)->deliver(name);
}
bool IConfigurationManager_onConfigurationName(EngineCore*, ConfigurationBundle*, const char* name, void* user) {
    return static_cast<NameListing*>(user)->deliver(name);
}

// ---- IConfigurationManager --------------------------------------------------------------

ConfigurationManager* managerOf(ApiCall& call, ObjectReference* reference) {
    // Tests the call first, since a failed one cannot resolve references. Null covers a bad call
    // and a reference that is not a manager, and the entry points turn it into their own failure
    // value.
    return call ? call.instanceOf<ConfigurationManager>(reference, kConfigurationManagerTypeId) : nullptr;
}

bool IConfigurationManager_reset(ObjectReference* handle, ObjectReference* reference) {
    ApiCall call(handle);
    ConfigurationManager* manager = managerOf(call, reference);
    if (!manager) return false;
    ConfigurationManager_reset(call.engine(), manager);
    return true;
}

bool IConfigurationManager_addResourceDirectory(ObjectReference* handle, ObjectReference* reference,
                                                ObjectReference* charset, const MemoryStreamParams* directory) {
    ApiCall call(handle);
    ConfigurationManager* manager = managerOf(call, reference);
    if (!manager) return false;
    InText text(call.engine(), charset, directory);
    // The test of text comes first, so the manager is not given a text that failed to decode.
    return text && ConfigurationManager_addResourceDirectory(call.engine(), manager, text.text());
}

bool IConfigurationManager_configure(ObjectReference* handle, ObjectReference* reference, ObjectReference* charset,
                                     const MemoryStreamParams* bundle, const MemoryStreamParams* configuration,
                                     ObjectReference* targetReference) {
    ApiCall call(handle);
    ConfigurationManager* manager = managerOf(call, reference);
    // The target is resolved before the names, so a bad reference costs no decoding.
    void* target = manager ? call.object(targetReference) : nullptr;
    if (!target) return false;
    BundleAndConfiguration names(call.engine(), charset, bundle, configuration);
    if (!names) return false;
    // Called through the object's method table, so a manager type with its own configureObject is
    // respected. The decoded names live until the call returns.
    return ConfigurationManager_methods(manager)->configureObject(call.engine(), manager, names.bundle.text(),
                                                                  names.configuration.text(), target, nullptr);
}

ObjectReference* IConfigurationManager_createContext(ObjectReference* handle, ObjectReference* reference,
                                                     ObjectReference* target) {
    ApiCall call(handle);
    if (!managerOf(call, reference)) return nullptr;
    // Passes the references themselves, as ConfigurationContext_construct resolves them again and
    // takes its own holds on both objects.
    ConfigurationContextParams params{reference, target};
    void* context = TypeRegistry_createWithParams(
        call.engine(), TypeRegistry_find(call.engine(), kConfigurationContextTypeId), &params, sizeof params);
    // A newly created object goes out through Api_handOut; handOutExisting is for objects that the
    // context already holds.
    return context ? Api_handOut(call.engine(), context) : nullptr;
}

bool IConfigurationManager_listBundles(ObjectReference* handle, ObjectReference* reference, ObjectReference* charset,
                                       QuConfigurationNameCallback callback, void* user) {
    ApiCall call(handle);
    ConfigurationManager* manager = managerOf(call, reference);
    if (!manager || !listingCharset(call, charset)) return false;
    if (!callback) return call.fail(QU_ERR_INVALID_CALLBACK);
    // Lives on this frame for the whole walk, with the manager passing its address back to
    // IConfigurationManager_onName for each name.
    NameListing listing{call.engine(), handle, charset, callback, user};
    bool ok = ConfigurationManager_listBundles(call.engine(), manager, IConfigurationManager_onName, &listing);
    // Freed here on both outcomes, since the buffer may have grown before a callback stopped the
    // walk.
    CoreServices_free(call.engine(), listing.encoded.bytes);
    return ok;
}

bool IConfigurationManager_listConfigurations(ObjectReference* handle, ObjectReference* reference,
                                              ObjectReference* charset, const MemoryStreamParams* bundle,
                                              QuConfigurationNameCallback callback, void* user) {
    ApiCall call(handle);
    ConfigurationManager* manager = managerOf(call, reference);
    if (!manager || !listingCharset(call, charset)) return false;
    if (!callback) return call.fail(QU_ERR_INVALID_CALLBACK);
    // Decoded after the charset and callback checks, so the early returns above have nothing to
    // free. The listing's buffer is created later still, once no return stands before its release.
    InText name(call.engine(), charset, bundle);
    if (!name) return false;
    NameListing listing{call.engine(), handle, charset, callback, user};
    bool ok = ConfigurationManager_listConfigurations(call.engine(), manager, name.text(),
                                                      IConfigurationManager_onConfigurationName, &listing);
    CoreServices_free(call.engine(), listing.encoded.bytes);
    return ok;
}

int32_t IConfigurationManager_getConfigurationType(ObjectReference* handle, ObjectReference* reference,
                                                   ObjectReference* charset, const MemoryStreamParams* bundle,
                                                   const MemoryStreamParams* configuration) {
    ApiCall call(handle);
    ConfigurationManager* manager = managerOf(call, reference);
    // Failures answer -1 and not 0, because 0 is an ordinary result of
    // ConfigurationBundle_getType.
    if (!manager || !listingCharset(call, charset)) return -1;
    BundleAndConfiguration names(call.engine(), charset, bundle, configuration);
    if (!names) return -1;
    return ConfigurationManager_methods(manager)->configurationType(call.engine(), manager, names.bundle.text(),
                                                                    names.configuration.text(), nullptr);
}

bool IConfigurationManager_getConfigurationScript(ObjectReference* handle, ObjectReference* reference,
                                                  ObjectReference* charset, const MemoryStreamParams* bundle,
                                                  const MemoryStreamParams* configuration,
                                                  MemoryStreamParams* output) {
    ApiCall call(handle);
    ConfigurationManager* manager = managerOf(call, reference);
    if (!manager) return false;
    BundleAndConfiguration names(call.engine(), charset, bundle, configuration);
    if (!names) return false;
    ByteBuffer script{};
    // The manager fills a UTF-8 buffer, and textOut converts it if that succeeded. The buffer is
    // freed either way, as a failure may come after it was filled.
    bool ok = ConfigurationManager_methods(manager)->getConfigurationScript(
                  call.engine(), manager, names.bundle.text(), names.configuration.text(), &script, nullptr) &&
              textOut(call.engine(), script, charset, output);
    CoreServices_free(call.engine(), script.bytes);
    return ok;
}

bool IConfigurationManager_setVariable(ObjectReference* handle, ObjectReference* reference, ObjectReference* charset,
                                       const MemoryStreamParams* name, const MemoryStreamParams* value) {
    ApiCall call(handle);
    ConfigurationManager* manager = managerOf(call, reference);
    if (!manager) return false;
    InText nameText(call.engine(), charset, name);
    // Tested before the value is decoded, so a bad name ends the call with its own error and
    // without further work.
    if (!nameText) return false;
    InText valueText(call.engine(), charset, value);
    return valueText && ConfigurationManager_setVariable(call.engine(), manager, nameText.text(), valueText.text());
}

bool IConfigurationManager_getVariable(ObjectReference* handle, ObjectReference* reference, ObjectReference* charset,
                                       const MemoryStreamParams* name, MemoryStreamParams* output) {
    ApiCall call(handle);
    ConfigurationManager* manager = managerOf(call, reference);
    if (!manager) return false;
    InText nameText(call.engine(), charset, name);
    if (!nameText) return false;
    ByteBuffer value{};
    // Same pattern as for scripts: the value arrives as UTF-8 in a local buffer, is converted for
    // the caller and is freed whatever the outcome.
    bool ok = ConfigurationManager_getVariable(call.engine(), manager, nameText.text(), &value) &&
              textOut(call.engine(), value, charset, output);
    CoreServices_free(call.engine(), value.bytes);
    return ok;
}

bool IConfigurationManager_storeResource(ObjectReference* handle, ObjectReference* reference,
                                         ObjectReference* charset, const MemoryStreamParams* pathText,
                                         ObjectReference* objectReference) {
    ApiCall call(handle);
    ConfigurationManager* manager = managerOf(call, reference);
    if (!manager) return false;
    // Tested here because the path text does not go through InText; it reaches the path's
    // constructor in the caller's charset.
    if (!pathText || !pathText->data) return call.fail(QU_ERR_INVALID_POINTER);
    void* object = call.object(objectReference);
    if (!object) return false;
    // Storing needs an object that can be serialized, so others are refused before a path is
    // built.
    if (!Object_queryInterface(call.engine(), object, QU_TYPE_ISERIALIZABLE)) return call.fail(QU_ERR_NOT_SUPPORTED);
    // The pointers are borrowed from this call, so the block must not outlive it.
    PathParams params{0, pathText, charset};
    auto* path = static_cast<Path*>(
        TypeRegistry_createWithParams(call.engine(), TypeRegistry_find(call.engine(), kPathTypeId), &params,
                                      sizeof params));
    if (!path) return false;
    // Normalized first, so that the manager receives the path in its normal form. If that fails,
    // nothing is stored.
    bool ok = Path_normalize(call.engine(), path) &&
              ConfigurationManager_storeResource(call.engine(), manager, path, object);
    // The path belongs to this call and is destroyed on success and failure alike.
    TypeRegistry_destroyObject(call.engine(), path);
    return ok;
}

// ---- IConfigurationContext --------------------------------------------------------------

// A new reference to an object the context holds: a failure leaves it be.
ObjectReference* handOutExisting(EngineCore* engine, void* object) {
    return ReferenceTable_makeReference(engine, object, kReferenceExternal);
}

// The counterpart of managerOf for contexts: null for a bad call or for a reference to another
// kind of object.
ConfigurationContext* contextOf(ApiCall& call, ObjectReference* reference) {
    return call ? call.instanceOf<ConfigurationContext>(reference, kConfigurationContextTypeId) : nullptr;
}

ObjectReference* IConfigurationContext_getManager(ObjectReference* handle, ObjectReference* reference) {
    ApiCall call(handle);
    ConfigurationContext* context = contextOf(call, reference);
    // The caller gets a reference of its own, and the context's hold on the manager stays as it
    // is.
    return context ? handOutExisting(call.engine(), context->manager) : nullptr;
}

ObjectReference* IConfigurationContext_getTarget(ObjectReference* handle, ObjectReference* reference) {
    ApiCall call(handle);
    ConfigurationContext* context = contextOf(call, reference);
    // The target is read from the run, where the constructor left it; it stays valid because the
    // context holds an external reference to it.
    return context ? handOutExisting(call.engine(), context->run.target) : nullptr;
}

bool IConfigurationContext_configure(ObjectReference* handle, ObjectReference* reference, ObjectReference* charset,
                                     const MemoryStreamParams* bundle, const MemoryStreamParams* configuration) {
    ApiCall call(handle);
    ConfigurationContext* context = contextOf(call, reference);
    if (!context) return false;
    BundleAndConfiguration names(call.engine(), charset, bundle, configuration);
    // Works on the context's own run, so repeated calls go on with the same target and add to the
    // same messages. IConfigurationManager_configure, in contrast, takes its target with the call.
    return names && ConfigurationManager_configureByNames(call.engine(), context->manager, &context->run,
                                                          names.bundle.text(), names.configuration.text());
}

bool IConfigurationContext_runScript(ObjectReference* handle, ObjectReference* reference, ObjectReference* charset,
                                     const MemoryStreamParams* script) {
    ApiCall call(handle);
    ConfigurationContext* context = contextOf(call, reference);
    if (!context) return false;
    InText text(call.engine(), charset, script);
    // Uses the same run as IConfigurationContext_configure, so scripts and named configurations
    // can follow one another on one target.
    return text && ConfigurationManager_runScript(call.engine(), context->manager, &context->run, text.text(), nullptr);
}

bool IConfigurationContext_getMessages(ObjectReference* handle, ObjectReference* reference, ObjectReference* charset,
                                       MemoryStreamParams* output) {
    ApiCall call(handle);
    ConfigurationContext* context = contextOf(call, reference);
    if (!context) return false;
    // Flushed before the buffer is fetched, so that text still waiting in the printer is part of
    // the result.
    TextPrinter_flush(call.engine(), &context->messages->base);
    ByteBuffer* text = StringPrinter_getBuffer(call.engine(), context->messages);
    ByteBuffer empty{};
    // A printer without a buffer gives an empty text, not an error. Reading does not clear the
    // messages, so a caller can ask for the size first and call again with enough room.
    return textOut(call.engine(), text ? *text : empty, charset, output);
}

bool IConfigurationContext_clearMessages(ObjectReference* handle, ObjectReference* reference) {
    ApiCall call(handle);
    ConfigurationContext* context = contextOf(call, reference);
    if (!context) return false;
    // Empties the text and leaves the run alone, so configuring can continue with fresh messages.
    StringPrinter_clear(call.engine(), context->messages);
    return true;
}

}  // namespace

const void* ConfigurationManager_query(EngineCore*, uint32_t id) {
    return id == QU_TYPE_ICONFIGURATION_MANAGER ? &kServed : nullptr;
}

// Filled by position, so the order must match the declaration of IConfigurationManagerFunctions;
// two entries with the same signature could be swapped without a compile error.
const IConfigurationManagerFunctions IConfigurationManager_functions = {
    IConfigurationManager_reset,
    IConfigurationManager_addResourceDirectory,
    IConfigurationManager_configure,
    IConfigurationManager_createContext,
    IConfigurationManager_listBundles,
    IConfigurationManager_listConfigurations,
    IConfigurationManager_getConfigurationType,
    IConfigurationManager_getConfigurationScript,
    IConfigurationManager_setVariable,
    IConfigurationManager_getVariable,
    IConfigurationManager_storeResource,
};

// Positional as well, and getManager and getTarget share a signature, so the compiler would not
// notice if they changed places.
const IConfigurationContextFunctions IConfigurationContext_functions = {
    IConfigurationContext_getManager,  IConfigurationContext_getTarget,     IConfigurationContext_configure,
    IConfigurationContext_runScript,   IConfigurationContext_getMessages,   IConfigurationContext_clearMessages,
};

const TypeRecord ConfigurationContext_typeRecord =
    ClassKit_class(kConfigurationContextTypeId, kRefCountedObjectTypeId, &ConfigurationContext_classTable);
const TypeRecord IConfigurationManager_typeRecord =
    ClassKit_interface(QU_TYPE_ICONFIGURATION_MANAGER, &IConfigurationManager_functions);
const TypeRecord IConfigurationContext_typeRecord =
    ClassKit_interface(QU_TYPE_ICONFIGURATION_CONTEXT, &IConfigurationContext_functions);

}  // namespace qu
