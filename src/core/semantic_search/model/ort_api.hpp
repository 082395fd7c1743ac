// The part of ONNX Runtime's C API (version 24) that the semantic search calls, declared here because no header
// ships with the library we load. Only types and slot numbers: loading the library is ort_runtime.cpp's job.
// The function table is append-only, so a slot number names one function in every later version too.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

// These types are never defined here, so the program can only pass pointers to them. OrtApi is
// opaque too: its functions are reached by slot number, not by member name.
struct OrtApi;
struct OrtEnv;
struct OrtStatus;
struct OrtSession;
struct OrtSessionOptions;
struct OrtMemoryInfo;
struct OrtValue;
struct OrtRunOptions;
struct OrtTensorTypeAndShapeInfo;
struct OrtAllocator;

// The library hands out a pointer to this struct, so the order and the types of the two members
// must match its binary layout.
struct OrtApiBase {
    const OrtApi* (*GetApi)(std::uint32_t version);
    const char* (*GetVersionString)();
};
// Stops the build if padding or an added member changes the size; it cannot notice the two
// pointers being swapped.
static_assert(sizeof(OrtApiBase) == 2 * sizeof(void*), "OrtApiBase is exactly two function pointers");

using OrtGetApiBaseFn = const OrtApiBase* (*)();

}  // extern "C"

namespace semantic_search::model::ort {

// The value handed to GetApi, which returns null when the library is too old to offer that table.
inline constexpr std::uint32_t kApiVersion = 24;

// The numbers are the library's own and cross the C boundary as plain int, so they must not be
// renumbered. The library also writes this type through an out pointer; the fixed underlying type
// makes a value outside the list, such as that of another element type, valid to hold and compare.
enum class ElementType : int { Float = 1, Int64 = 7 };
// CreateEnv takes the lowest severity to log; the runtime passes Error, which keeps informational
// messages and warnings off standard error.
enum class LoggingLevel : int { Verbose = 0, Info = 1, Warning = 2, Error = 3, Fatal = 4 };
enum class AllocatorType : int { Arena = 1 };
enum class MemType : int { Default = 0 };

extern "C" {
using CreateStatusFn = OrtStatus* (*)(int code, const char* message);
using GetErrorMessageFn = const char* (*)(const OrtStatus*);
using CreateEnvFn = OrtStatus* (*)(LoggingLevel, const char* log_id, OrtEnv** out);
using CreateSessionFn = OrtStatus* (*)(const OrtEnv*, const char* model_path, const OrtSessionOptions*,
                                       OrtSession** out);
using RunFn = OrtStatus* (*)(OrtSession*, const OrtRunOptions*, const char* const* input_names,
                             const OrtValue* const* inputs, std::size_t input_count, const char* const* output_names,
                             std::size_t output_count, OrtValue** outputs);
using CreateSessionOptionsFn = OrtStatus* (*)(OrtSessionOptions** out);
using SetIntraOpNumThreadsFn = OrtStatus* (*)(OrtSessionOptions*, int threads);
using SessionGetOutputCountFn = OrtStatus* (*)(const OrtSession*, std::size_t* out);
using SessionGetOutputNameFn = OrtStatus* (*)(const OrtSession*, std::size_t index, OrtAllocator*, char** out);
using AllocatorFreeFn = OrtStatus* (*)(OrtAllocator*, void* pointer);
using GetAllocatorWithDefaultOptionsFn = OrtStatus* (*)(OrtAllocator** out);
using CreateTensorWithDataFn = OrtStatus* (*)(const OrtMemoryInfo*, void* data, std::size_t data_bytes,
                                              const std::int64_t* shape, std::size_t shape_len, ElementType,
                                              OrtValue** out);
using IsTensorFn = OrtStatus* (*)(const OrtValue*, int* out);
using GetTensorMutableDataFn = OrtStatus* (*)(OrtValue*, void** out);
using GetTensorElementTypeFn = OrtStatus* (*)(const OrtTensorTypeAndShapeInfo*, ElementType* out);
using GetTensorShapeElementCountFn = OrtStatus* (*)(const OrtTensorTypeAndShapeInfo*, std::size_t* out);
using GetTensorTypeAndShapeFn = OrtStatus* (*)(const OrtValue*, OrtTensorTypeAndShapeInfo** out);
using CreateCpuMemoryInfoFn = OrtStatus* (*)(AllocatorType, MemType, OrtMemoryInfo** out);
using ReleaseEnvFn = void (*)(OrtEnv*);
using ReleaseStatusFn = void (*)(OrtStatus*);
using ReleaseMemoryInfoFn = void (*)(OrtMemoryInfo*);
using ReleaseSessionFn = void (*)(OrtSession*);
using ReleaseValueFn = void (*)(OrtValue*);
using ReleaseTensorTypeAndShapeInfoFn = void (*)(OrtTensorTypeAndShapeInfo*);
using ReleaseSessionOptionsFn = void (*)(OrtSessionOptions*);
}  // extern "C"

// Slot numbers in the OrtApi table, checked against the 1.24.3 library.
namespace slot {
// Each number counts pointers from the start of the table, so with 8-byte pointers slot 49 lies at
// byte 392. The gaps are functions the program does not call. The compiler cannot tell a wrong
// number from a right one: the call would reach another function with the wrong arguments.
inline constexpr std::size_t CreateStatus = 0;
inline constexpr std::size_t GetErrorMessage = 2;
inline constexpr std::size_t CreateEnv = 3;
inline constexpr std::size_t CreateSession = 7;
inline constexpr std::size_t Run = 9;
inline constexpr std::size_t CreateSessionOptions = 10;
inline constexpr std::size_t SetIntraOpNumThreads = 24;
inline constexpr std::size_t SessionGetOutputCount = 31;
inline constexpr std::size_t SessionGetOutputName = 37;
inline constexpr std::size_t CreateTensorWithDataAsOrtValue = 49;
inline constexpr std::size_t IsTensor = 50;
inline constexpr std::size_t GetTensorMutableData = 51;
inline constexpr std::size_t GetTensorElementType = 60;
inline constexpr std::size_t GetTensorShapeElementCount = 64;
inline constexpr std::size_t GetTensorTypeAndShape = 65;
inline constexpr std::size_t CreateCpuMemoryInfo = 69;
// Unlike the Release functions below, this one takes the allocator along with the pointer and
// returns a status that has to be consumed.
inline constexpr std::size_t AllocatorFree = 76;
inline constexpr std::size_t GetAllocatorWithDefaultOptions = 78;
// The Release functions return nothing, so they can serve directly as the deleters of the owners
// in ort_runtime.cpp.
inline constexpr std::size_t ReleaseEnv = 92;
inline constexpr std::size_t ReleaseStatus = 93;
inline constexpr std::size_t ReleaseMemoryInfo = 94;
inline constexpr std::size_t ReleaseSession = 95;
inline constexpr std::size_t ReleaseValue = 96;
inline constexpr std::size_t ReleaseTensorTypeAndShapeInfo = 99;
inline constexpr std::size_t ReleaseSessionOptions = 100;
}  // namespace slot

// The functions the program calls, copied out of the library's table once at load.
struct Functions {
    // Every pointer starts as null, and load_from refuses a library that leaves one null, so
    // callers of a loaded runtime need no null tests. A new function needs its type, its slot, a
    // member here, a line in functions_from and an entry in all_present.
    CreateStatusFn create_status = nullptr;
    // The text belongs to the status, so it must be copied before release_status is called.
    GetErrorMessageFn get_error_message = nullptr;
    CreateEnvFn create_env = nullptr;
    CreateSessionFn create_session = nullptr;
    RunFn run = nullptr;
    CreateSessionOptionsFn create_session_options = nullptr;
    // The library reads a thread count of 0 as a request for its own default, not as no threads.
    SetIntraOpNumThreadsFn set_intra_op_num_threads = nullptr;
    SessionGetOutputCountFn session_get_output_count = nullptr;
    // The name is allocated with the allocator passed in and has to go back through allocator_free
    // with that same allocator.
    SessionGetOutputNameFn session_get_output_name = nullptr;
    AllocatorFreeFn allocator_free = nullptr;
    // Yields the library's shared default allocator, which the caller must not release.
    GetAllocatorWithDefaultOptionsFn get_allocator_with_default_options = nullptr;
    // The tensor refers to the caller's buffer without copying it, so the buffer must outlive the
    // value.
    CreateTensorWithDataFn create_tensor_with_data = nullptr;
    IsTensorFn is_tensor = nullptr;
    // The pointer leads into the value's own storage and is good only until the value is released.
    GetTensorMutableDataFn get_tensor_mutable_data = nullptr;
    GetTensorElementTypeFn get_tensor_element_type = nullptr;
    GetTensorShapeElementCountFn get_tensor_shape_element_count = nullptr;
    // Creates a new info object on each call, which the caller releases with
    // release_tensor_type_and_shape_info.
    GetTensorTypeAndShapeFn get_tensor_type_and_shape = nullptr;
    CreateCpuMemoryInfoFn create_cpu_memory_info = nullptr;
    ReleaseEnvFn release_env = nullptr;
    ReleaseStatusFn release_status = nullptr;
    ReleaseMemoryInfoFn release_memory_info = nullptr;
    ReleaseSessionFn release_session = nullptr;
    ReleaseValueFn release_value = nullptr;
    ReleaseTensorTypeAndShapeInfoFn release_tensor_type_and_shape_info = nullptr;
    ReleaseSessionOptionsFn release_session_options = nullptr;
};

}  // namespace semantic_search::model::ort
