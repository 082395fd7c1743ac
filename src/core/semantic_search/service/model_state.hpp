// The dual-encoder model as the search service's two workers share it: the load state machine (`ensure_model`,
// run by the index worker only) and the query embeddings, cached by their trimmed text (`text_embedding`, run by
// the search worker).
//
// Ownership: the model state and the query-embedding map are each behind their own poisonable lock, shared by
// the service and both workers. Neither lock is held while the model loads or embeds, and never both at once.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "semantic_search/model/model.hpp"
#include "semantic_search/model/model_spec.hpp"
#include "semantic_search/service/channel.hpp"
#include "semantic_search/service/guarded.hpp"
#include "semantic_search/service/messages.hpp"
#include "util/result.hpp"

namespace semantic_search::service {

using ModelHandle = std::shared_ptr<const model::OrtDualEncoderModel>;

struct ModelState {
    struct NotLoaded {};
    struct Loading {};
    struct Ready {
        ModelHandle model;
    };
    // Final for the life of the service.
    struct Failed {
        std::string message;
    };

    std::variant<NotLoaded, Loading, Ready, Failed> value;
    // An `EnsureModel` is queued and not yet taken up by the index worker: the search worker asks for a load
    // only when none is outstanding, so a query retried every frame does not flood the index queue.
    bool load_requested = false;

    bool ready() const { return std::holds_alternative<Ready>(value); }
};

using SharedModelState = std::shared_ptr<Guarded<ModelState>>;
using TextEmbeddings = std::unordered_map<std::string, std::vector<float>>;
using SharedTextEmbeddings = std::shared_ptr<Guarded<TextEmbeddings>>;

SharedModelState make_model_state();
SharedTextEmbeddings make_text_embeddings();

// Loads the model files and opens the sessions, reporting each step through `progress`. The service's default
// looks beside the executable, then at the hub; tests give the folder of a fixture model.
using ModelLoader =
    std::function<util::Result<ModelHandle>(const model::ModelSpec&, const model::ProgressSink& progress)>;

ModelLoader default_model_loader();
ModelLoader model_loader_from(model::ModelSources sources);

// The loaded model, its stored load failure, "Loading model…" while another load runs, or the outcome of a load
// it runs itself (which sends `Progress` events and, on success, `ModelReady`).
util::Result<ModelHandle> ensure_model(Guarded<ModelState>& state, const model::ModelSpec& model_spec,
                                       const ModelLoader& loader, const Sender<IndexResult>& index_results);

// The embedding of the trimmed query, from the map when it was embedded before. While the model is not ready it
// answers `SearchFailure::loading_model()` and asks the index worker for a load.
SearchOutcome<std::vector<float>> text_embedding(std::string_view query, Guarded<ModelState>& state,
                                                 const Sender<IndexRequest>& index_requests,
                                                 Guarded<TextEmbeddings>& embeddings);

}  // namespace semantic_search::service
