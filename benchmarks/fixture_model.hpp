// The fixture dual encoder for the benchmarks: tools/make_dual_encoder_fixture.py run into a folder.
#pragma once

#include <filesystem>

namespace bench {

// Writes the fixture model's three files into `folder`; stops the benchmark program when the generator fails.
void write_fixture_model(const std::filesystem::path& folder);

}  // namespace bench
