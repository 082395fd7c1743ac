// The preview texture forms under the names the import jobs give them. The types are the texture queue's
// (platform/native_texture.hpp), which the canvas draws from as well.
#pragma once

#include "platform/native_texture.hpp"

namespace jobs::import {

using SharedPixels = canvas::render::SharedPixels;
using NativeTextureHandle = canvas::render::NativeTextureHandle;
using ImportedPreviewTexture = canvas::render::ImportedPreviewTexture;

}  // namespace jobs::import
