// The model's load state machine and the cache of query embeddings.
#include "semantic_search/service/model_state.hpp"

#include <utility>

#include "util/text.hpp"

namespace semantic_search::service {

namespace {

// The outcome `ensure_model` gives without loading, or nothing when it must load (the state is then Loading).
std::optional<util::Result<ModelHandle>> settle_or_begin_load(Guarded<ModelState>& state) {
    // The state is read and switched to Loading under one lock, so two callers cannot both find
    // NotLoaded and start a load each.
    auto locked = state.lock();
    if (!locked) return util::Result<ModelHandle>(util::fail(std::move(locked.error())));
    ModelState& current = **locked;
    if (auto* ready = std::get_if<ModelState::Ready>(&current.value)) return util::Result<ModelHandle>(ready->model);
    // A stored failure is handed back with its first message; the loader is not called again.
    if (auto* failed = std::get_if<ModelState::Failed>(&current.value)) {
        return util::Result<ModelHandle>(util::fail(failed->message));
    }
    if (std::holds_alternative<ModelState::Loading>(current.value)) {
        return util::Result<ModelHandle>(util::fail(kLoadingModelMessage));
    }
    // Only NotLoaded gets this far. From here `ensure_model` has to store Ready or Failed, since a
    // state left at Loading would answer each later call with the loading message.
    current.value = ModelState::Loading{};
    // The queued request is now taken up; Loading itself keeps `text_embedding` from sending
    // another.
    current.load_requested = false;
    return std::nullopt;
}

}  // namespace

SharedModelState make_model_state() {
    return std::make_shared<Guarded<ModelState>>("semantic-search model state");
}

SharedTextEmbeddings make_text_embeddings() {
    return std::make_shared<Guarded<TextEmbeddings>>("semantic-search text embedding cache");
}

ModelLoader model_loader_from(model::ModelSources sources) {
    // The closure owns the sources, so the loader can outlive the caller's copy and be called more
    // than once.
    return [sources = std::move(sources)](const model::ModelSpec& model_spec,
                                          const model::ProgressSink& progress) -> util::Result<ModelHandle> {
        auto loaded = model::OrtDualEncoderModel::load_with_progress(model_spec, progress, sources);
        if (!loaded) return util::fail(std::move(loaded.error()));
        return ModelHandle(std::move(*loaded));
    };
}

ModelLoader default_model_loader() {
    return [](const model::ModelSpec& model_spec, const model::ProgressSink& progress) -> util::Result<ModelHandle> {
        auto loaded = model::OrtDualEncoderModel::load_with_progress(model_spec, progress);
        if (!loaded) return util::fail(std::move(loaded.error()));
        return ModelHandle(std::move(*loaded));
    };
}

util::Result<ModelHandle> ensure_model(Guarded<ModelState>& state, const model::ModelSpec& model_spec,
                                       const ModelLoader& loader, const Sender<IndexResult>& index_results) {
    if (auto settled = settle_or_begin_load(state)) return std::move(*settled);

    // The sink holds a reference to the sender and is meant for this call only. A failed send is
    // ignored, so the load goes on without a listener.
    const model::ProgressSink progress = [&index_results](const std::string& message) {
        (void)index_results.send(IndexResult{IndexResult::Progress{message}});
    };
    // Starting out as a failure lets an empty `loader` end in the Failed state like a load that
    // went wrong, instead of throwing when called.
    util::Result<ModelHandle> loaded = util::fail("model loader missing");
    try {
        if (loader) loaded = loader(model_spec, progress);
    } catch (const std::exception& error) {
        // Turned into an ordinary failure so that the state still leaves Loading.
        loaded = util::fail(std::string("failed to load model: ") + error.what());
    }

    // Ready is stored before `ModelReady` is sent, so a query repeated on that event finds the
    // model.
    auto locked = state.lock();
    if (!locked) return util::fail(std::move(locked.error()));
    if (!loaded) {
        (*locked)->value = ModelState::Failed{loaded.error()};
        // The state took its own copy of the message above, so it can be moved out here.
        return util::fail(std::move(loaded.error()));
    }
    (*locked)->value = ModelState::Ready{*loaded};
    (void)index_results.send(IndexResult{IndexResult::ModelReady{}});
    return *loaded;
}

SearchOutcome<std::vector<float>> text_embedding(std::string_view query, Guarded<ModelState>& state,
                                                 const Sender<IndexRequest>& index_requests,
                                                 Guarded<TextEmbeddings>& embeddings) {
    // The map's key: " red car " and "red car" share one entry, while "Red car" gets its own.
    const std::string trimmed(util::trim_unicode_white_space(query));
    {
        auto map = embeddings.lock();
        if (!map) return util::fail(std::move(map.error()));
        if (auto found = (*map)->find(trimmed); found != (*map)->end()) return found->second;
    }

    // A copy of the shared handle keeps the model alive after the lock is released, so embedding
    // does not block the index worker.
    ModelHandle model;
    {
        auto locked = state.lock();
        if (!locked) return util::fail(std::move(locked.error()));
        ModelState& current = **locked;
        if (auto* failed = std::get_if<ModelState::Failed>(&current.value)) return util::fail(failed->message);
        if (auto* ready = std::get_if<ModelState::Ready>(&current.value)) {
            model = ready->model;
        } else {
            // One load request at a time: a load already queued or running will answer this query too.
            const bool ask = std::holds_alternative<ModelState::NotLoaded>(current.value) && !current.load_requested;
            // The flag records a send that succeeded. First query: NotLoaded and false, so one
            // request goes out and the flag turns true; a retry sees true and sends nothing. If
            // the send fails it stays false, and the next query asks again.
            if (ask) current.load_requested = index_requests.send(IndexRequest{IndexRequest::EnsureModel{}}).has_value();
            return std::unexpected(SearchFailure::loading_model());
        }
    }

    auto embedded = model->embed_text(trimmed);
    // A failed embedding is not cached, so the same query runs the model again next time.
    if (!embedded) return util::fail(std::move(embedded.error()));
    auto map = embeddings.lock();
    if (!map) return util::fail(std::move(map.error()));
    (**map).insert_or_assign(trimmed, *embedded);
    return std::move(*embedded);
}

}  // namespace semantic_search::service
