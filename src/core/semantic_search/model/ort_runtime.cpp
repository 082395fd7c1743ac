// Loads libonnxruntime.so.1 with dlopen, copies the functions the program uses out of its table, and wraps the
// objects it creates in owners. Runtime failures become message texts that the model puts behind its own words.
#include "semantic_search/model/ort_runtime.hpp"

#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string_view>
#include <thread>

#include "util/format.hpp"

namespace semantic_search::model::ort {

namespace {

constexpr const char* kLibraryName = "libonnxruntime.so.1";
// Compared as a prefix, so 1.24.3 is accepted while 1.23.2 and 1.25.0 are both refused.
constexpr std::string_view kExpectedVersion = "1.24";

// Treats the table as an array of pointers and copies one out. memcpy reads the bytes without
// pretending that the opaque OrtApi is some other type. The table must reach past the index, which
// holds for the table GetApi returns for kApiVersion.
template <class Fn>
Fn slot_function(const OrtApi* api, std::size_t index) {
    Fn function = nullptr;
    std::memcpy(&function, reinterpret_cast<const unsigned char*>(api) + index * sizeof(void*), sizeof function);
    return function;
}

// The type and the slot on each line must belong together, as the cast hides any mismatch from the
// compiler. Nothing is called here, so null entries are only copied and are left for all_present
// to find.
Functions functions_from(const OrtApi* api) {
    Functions f;
    f.create_status = slot_function<CreateStatusFn>(api, slot::CreateStatus);
    f.get_error_message = slot_function<GetErrorMessageFn>(api, slot::GetErrorMessage);
    f.create_env = slot_function<CreateEnvFn>(api, slot::CreateEnv);
    f.create_session = slot_function<CreateSessionFn>(api, slot::CreateSession);
    f.run = slot_function<RunFn>(api, slot::Run);
    f.create_session_options = slot_function<CreateSessionOptionsFn>(api, slot::CreateSessionOptions);
    f.set_intra_op_num_threads = slot_function<SetIntraOpNumThreadsFn>(api, slot::SetIntraOpNumThreads);
    f.session_get_output_count = slot_function<SessionGetOutputCountFn>(api, slot::SessionGetOutputCount);
    f.session_get_output_name = slot_function<SessionGetOutputNameFn>(api, slot::SessionGetOutputName);
    f.allocator_free = slot_function<AllocatorFreeFn>(api, slot::AllocatorFree);
    f.get_allocator_with_default_options =
        slot_function<GetAllocatorWithDefaultOptionsFn>(api, slot::GetAllocatorWithDefaultOptions);
    f.create_tensor_with_data = slot_function<CreateTensorWithDataFn>(api, slot::CreateTensorWithDataAsOrtValue);
    f.is_tensor = slot_function<IsTensorFn>(api, slot::IsTensor);
    f.get_tensor_mutable_data = slot_function<GetTensorMutableDataFn>(api, slot::GetTensorMutableData);
    f.get_tensor_element_type = slot_function<GetTensorElementTypeFn>(api, slot::GetTensorElementType);
    f.get_tensor_shape_element_count =
        slot_function<GetTensorShapeElementCountFn>(api, slot::GetTensorShapeElementCount);
    f.get_tensor_type_and_shape = slot_function<GetTensorTypeAndShapeFn>(api, slot::GetTensorTypeAndShape);
    f.create_cpu_memory_info = slot_function<CreateCpuMemoryInfoFn>(api, slot::CreateCpuMemoryInfo);
    f.release_env = slot_function<ReleaseEnvFn>(api, slot::ReleaseEnv);
    f.release_status = slot_function<ReleaseStatusFn>(api, slot::ReleaseStatus);
    f.release_memory_info = slot_function<ReleaseMemoryInfoFn>(api, slot::ReleaseMemoryInfo);
    f.release_session = slot_function<ReleaseSessionFn>(api, slot::ReleaseSession);
    f.release_value = slot_function<ReleaseValueFn>(api, slot::ReleaseValue);
    f.release_tensor_type_and_shape_info =
        slot_function<ReleaseTensorTypeAndShapeInfoFn>(api, slot::ReleaseTensorTypeAndShapeInfo);
    f.release_session_options = slot_function<ReleaseSessionOptionsFn>(api, slot::ReleaseSessionOptions);
    return f;
}

// The list is written by hand: a member added to Functions but not here could stay null unnoticed
// until its first call.
bool all_present(const Functions& f) {
    const void* pointers[] = {
        reinterpret_cast<const void*>(f.create_status), reinterpret_cast<const void*>(f.get_error_message),
        reinterpret_cast<const void*>(f.create_env), reinterpret_cast<const void*>(f.create_session),
        reinterpret_cast<const void*>(f.run), reinterpret_cast<const void*>(f.create_session_options),
        reinterpret_cast<const void*>(f.set_intra_op_num_threads),
        reinterpret_cast<const void*>(f.session_get_output_count),
        reinterpret_cast<const void*>(f.session_get_output_name), reinterpret_cast<const void*>(f.allocator_free),
        reinterpret_cast<const void*>(f.get_allocator_with_default_options),
        reinterpret_cast<const void*>(f.create_tensor_with_data), reinterpret_cast<const void*>(f.is_tensor),
        reinterpret_cast<const void*>(f.get_tensor_mutable_data),
        reinterpret_cast<const void*>(f.get_tensor_element_type),
        reinterpret_cast<const void*>(f.get_tensor_shape_element_count),
        reinterpret_cast<const void*>(f.get_tensor_type_and_shape),
        reinterpret_cast<const void*>(f.create_cpu_memory_info), reinterpret_cast<const void*>(f.release_env),
        reinterpret_cast<const void*>(f.release_status), reinterpret_cast<const void*>(f.release_memory_info),
        reinterpret_cast<const void*>(f.release_session), reinterpret_cast<const void*>(f.release_value),
        reinterpret_cast<const void*>(f.release_tensor_type_and_shape_info),
        reinterpret_cast<const void*>(f.release_session_options)};
    return std::all_of(std::begin(pointers), std::end(pointers), [](const void* p) { return p != nullptr; });
}

// The library's handle and its base table, or the reason no candidate served.
struct OpenedLibrary {
    void* handle = nullptr;
    // Points into the loaded library, so it must not be used after handle has been closed.
    const OrtApiBase* base = nullptr;
};

// Tries the candidates in order and gathers one reason for each file that exists but does not
// serve. The caller takes over the handle of the library returned and must close it if a later
// step fails.
util::Result<OpenedLibrary> open_library(std::span<const std::filesystem::path> candidates) {
    std::string reasons;
    for (const auto& candidate : candidates) {
        std::error_code ec;
        // A candidate that is absent is skipped without a reason, so the final message lists only
        // files that were really tried. Links are followed, so a link to the library counts as a
        // regular file.
        if (!std::filesystem::is_regular_file(candidate, ec)) continue;
        // RTLD_NOW resolves the symbols at once, so a missing one fails here with a message
        // instead of ending the process at a later call. RTLD_LOCAL keeps the library's symbols
        // from serving libraries loaded afterwards.
        void* handle = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            // dlerror describes the latest failure and clears it, so it is read once, straight
            // after the failed dlopen.
            const char* why = dlerror();
            reasons += util::format("; {}: {}", candidate, why ? why : "cannot be loaded");
            continue;
        }
        auto get_base = reinterpret_cast<OrtGetApiBaseFn>(dlsym(handle, "OrtGetApiBase"));
        // A file without the symbol gives a null function, which must not be called; it ends up in
        // the same rejection as a null or incomplete base table.
        const OrtApiBase* base = get_base ? get_base() : nullptr;
        if (base == nullptr || base->GetApi == nullptr || base->GetVersionString == nullptr) {
            reasons += util::format("; {}: not an ONNX Runtime library", candidate);
            dlclose(handle);
            continue;
        }
        // The first library with a complete base table ends the search; its version is checked by
        // load_from, which does not return for the next candidate.
        return OpenedLibrary{handle, base};
    }
    // Each reason brings its own leading separator, so with no files present the message simply
    // ends in "not found".
    return util::fail(util::format("ONNX Runtime library {} not found{}", kLibraryName, reasons));
}

}  // namespace

// Goes from the base table to the version, the function table and the environment, each step
// relying on the one before. Every failure after the library is open closes it again. On success
// the handle is dropped without closing, so the copied function pointers stay valid until the
// process ends.
util::Result<const Runtime*> Runtime::load_from(std::span<const std::filesystem::path> candidates) {
    auto library = open_library(candidates);
    if (!library) return util::fail(library.error());
    const char* version = library->base->GetVersionString();
    // Copied because the version string lives inside the library, while the messages below are
    // built after dlclose.
    const std::string version_text = version ? version : "";
    // Asking a too-old library for our table version would print to standard error; check the version first.
    if (!version_text.starts_with(kExpectedVersion)) {
        dlclose(library->handle);
        return util::fail(util::format("ONNX Runtime {} is not the expected version {}", version_text,
                                       kExpectedVersion));
    }
    const OrtApi* table = library->base->GetApi(kApiVersion);
    if (table == nullptr) {
        dlclose(library->handle);
        return util::fail(util::format("ONNX Runtime {} does not offer API version {}", version_text, kApiVersion));
    }
    auto runtime = std::unique_ptr<Runtime>(new Runtime());
    // The table must be in place before check() is first used, since check() reads and releases a
    // failed status through it.
    runtime->api_ = functions_from(table);
    runtime->version_ = version_text;
    if (!all_present(runtime->api_)) {
        dlclose(library->handle);
        return util::fail(util::format("ONNX Runtime {} lacks a function the program needs", version_text));
    }
    OrtEnv* env = nullptr;
    // check() has already copied the error text out of the library by the time the library is
    // closed below.
    if (auto created = runtime->check(runtime->api_.create_env(LoggingLevel::Error, "moodquilt", &env)); !created) {
        dlclose(library->handle);
        return util::fail(created.error());
    }
    runtime->env_ = env;
    // Sessions, values and the environment may be alive until the process ends, so the runtime is kept too.
    return runtime.release();
}

// The copy beside the executable comes before the path set at build time, so a packaged program
// prefers its own library. If the link to the executable cannot be read, only the build-time path
// remains, or nothing at all.
std::vector<std::filesystem::path> Runtime::library_candidates() {
    std::vector<std::filesystem::path> candidates;
    std::error_code ec;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) candidates.push_back(executable.parent_path() / kLibraryName);
#ifdef MOODQUILT_ORT_LIBRARY
    candidates.emplace_back(MOODQUILT_ORT_LIBRARY);
#endif
    return candidates;
}

util::Result<const Runtime*> Runtime::instance() {
    // A local static is initialised once even when several threads arrive together; the others
    // wait for the result. A failure is kept as well, so a library installed later is noticed only
    // after a restart.
    static const util::Result<const Runtime*> loaded = [] {
        const auto candidates = library_candidates();
        return load_from(candidates);
    }();
    return loaded;
}

// Takes over the status: a null one means success and needs no release, any other is released
// here, so callers must not touch it afterwards. Wrapping each call in check() is what keeps error
// statuses from leaking.
util::Status Runtime::check(OrtStatus* status) const {
    if (status == nullptr) return {};
    const char* message = api_.get_error_message(status);
    // The copy has to come before the release, which frees the message together with the status.
    std::string text = message ? message : "unknown ONNX Runtime error";
    api_.release_status(status);
    return util::fail(std::move(text));
}

util::Result<Owned<OrtSessionOptions>> Runtime::session_options(int threads) const {
    OrtSessionOptions* options = nullptr;
    if (auto made = check(api_.create_session_options(&options)); !made) return util::fail(made.error());
    // Owned before the thread count is set, so a failure of that call still releases the options.
    Owned<OrtSessionOptions> owned(options, api_.release_session_options);
    if (auto set = check(api_.set_intra_op_num_threads(options, threads)); !set) return util::fail(set.error());
    return owned;
}

// Every session is created in the one environment of this runtime, which must outlive them all;
// load_from never releases it after a successful start.
util::Result<Owned<OrtSession>> Runtime::session(const std::filesystem::path& model,
                                                 const OrtSessionOptions& options) const {
    OrtSession* session = nullptr;
    if (auto made = check(api_.create_session(env_, model.c_str(), &options, &session)); !made) {
        return util::fail(made.error());
    }
    return Owned<OrtSession>(session, api_.release_session);
}

// Returns the names in the model's own output order. An error part way through discards the names
// already read, so a caller never gets a shortened list.
util::Result<std::vector<std::string>> Runtime::output_names(const OrtSession& session) const {
    OrtAllocator* allocator = nullptr;
    if (auto got = check(api_.get_allocator_with_default_options(&allocator)); !got) return util::fail(got.error());
    std::size_t count = 0;
    if (auto got = check(api_.session_get_output_count(&session, &count)); !got) return util::fail(got.error());
    std::vector<std::string> names;
    for (std::size_t i = 0; i < count; ++i) {
        char* name = nullptr;
        if (auto got = check(api_.session_get_output_name(&session, i, allocator, &name)); !got) {
            return util::fail(got.error());
        }
        // The text is copied before the library's buffer is freed below. A null name becomes an
        // empty string, so positions in the list still match the output indexes.
        names.emplace_back(name ? name : "");
        // A failed free leaks one short name; the names already read are still right.
        (void)check(api_.allocator_free(allocator, name));
    }
    return names;
}

// The result only describes where a buffer lives; tensor() passes it along with the caller's data,
// and no tensor memory is allocated from it.
util::Result<Owned<OrtMemoryInfo>> Runtime::cpu_memory_info() const {
    OrtMemoryInfo* info = nullptr;
    if (auto made = check(api_.create_cpu_memory_info(AllocatorType::Arena, MemType::Default, &info)); !made) {
        return util::fail(made.error());
    }
    return Owned<OrtMemoryInfo>(info, api_.release_memory_info);
}

// Wraps the caller's buffer without copying, so the buffer must stay alive and unmoved until the
// value is released. data_bytes counts bytes while shape counts elements: an image of 3 planes of
// 224 by 224 has 150528 floats and needs 602112 bytes. A buffer too small for its shape is refused
// by the library and comes back as an error.
util::Result<Owned<OrtValue>> Runtime::tensor(const OrtMemoryInfo& memory, void* data, std::size_t data_bytes,
                                              std::span<const std::int64_t> shape, ElementType type) const {
    OrtValue* value = nullptr;
    if (auto made = check(api_.create_tensor_with_data(&memory, data, data_bytes, shape.data(), shape.size(), type,
                                                       &value));
        !made) {
        return util::fail(made.error());
    }
    return Owned<OrtValue>(value, api_.release_value);
}

// Feeds exactly one input and asks for one output. Both names must be those used in the model
// file, otherwise the library returns an error.
util::Result<Owned<OrtValue>> Runtime::run(OrtSession& session, const char* input_name, const OrtValue& input,
                                           const char* output_name) const {
    const OrtValue* inputs[] = {&input};
    // Starting from null asks the library to allocate the output itself; a pointer to an existing
    // value would make it write there instead. The owner returned below releases it.
    OrtValue* output = nullptr;
    // The null argument stands for default run options.
    if (auto ran = check(api_.run(&session, nullptr, &input_name, inputs, 1, &output_name, 1, &output)); !ran) {
        return util::fail(ran.error());
    }
    return Owned<OrtValue>(output, api_.release_value);
}

// Checks the kind and the element type before reading, because the data pointer carries no type:
// integers read as floats would give meaningless numbers without any error.
util::Result<std::vector<float>> Runtime::floats_of(OrtValue& output) const {
    int is_tensor = 0;
    if (auto checked = check(api_.is_tensor(&output, &is_tensor)); !checked) return util::fail(checked.error());
    if (!is_tensor) return util::fail("the output is not a tensor");
    OrtTensorTypeAndShapeInfo* info = nullptr;
    if (auto read = check(api_.get_tensor_type_and_shape(&output, &info)); !read) return util::fail(read.error());
    // Owned at once, because the returns below would otherwise leak the info object.
    Owned<OrtTensorTypeAndShapeInfo> owned_info(info, api_.release_tensor_type_and_shape_info);
    ElementType type{};
    if (auto read = check(api_.get_tensor_element_type(info, &type)); !read) return util::fail(read.error());
    if (type != ElementType::Float) return util::fail("the output is not a float tensor");
    // The count is the product of all dimensions, so an output of 1 by 768 gives 768 floats;
    // comparing it with the expected embedding size is left to the caller.
    std::size_t count = 0;
    if (auto read = check(api_.get_tensor_shape_element_count(info, &count)); !read) return util::fail(read.error());
    void* data = nullptr;
    if (auto read = check(api_.get_tensor_mutable_data(&output, &data)); !read) return util::fail(read.error());
    const float* floats = static_cast<const float*>(data);
    // Copied because the data belongs to the output value and goes away with it; the vector can
    // outlive both the value and the session.
    return std::vector<float>(floats, floats + count);
}

int intra_op_threads() {
    // The standard lets this return 0 when the number is unknown, so the test below must come
    // before the subtraction: 0 - 1 would wrap to a huge unsigned value.
    const unsigned processors = std::thread::hardware_concurrency();
    // Leaves one processor to the rest of the program: 8 processors give 7 threads, 2 give 1, and
    // both 1 and 0 give 1. The result is never 0, which the library would take as its own default.
    return processors > 1 ? static_cast<int>(processors - 1) : 1;
}

}  // namespace semantic_search::model::ort
