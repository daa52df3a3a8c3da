/*
 * Answers the viewport filters' questions about a material and draws their screen quads with it.
 * One static object implements the interface, and InstallFilterMaterials hands over its address,
 * so a filter reaches the materials only through that interface. Each call takes a material
 * reference and resolves it afresh to its object or shader; a null reference or an object of
 * another kind gives false or a null shader. Between calls the object keeps nothing but the quad
 * geometry, which every draw overwrites.
 */
#include "3DEngine/Sources/SceneGraph/Material/FilterMaterialLink.h"

#include "3DEngine/Sources/M3D/EngineLinks.h"
#include "3DEngine/Sources/SceneGraph/Material/ColorPerVertexMaterial.h"
#include "3DEngine/Sources/SceneGraph/Material/MaterialAbc.h"
#include "3DEngine/Sources/SceneGraph/Material/PrelitMaterial.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCore/Sources/Display/GeometryDx.h"
#include "KernelCore/Sources/Display/RenderManager.h"
#include "KernelCore/Sources/Display/RenderPipelineDx.h"
#include "KernelCore/Sources/Display/ShaderAbc.h"
#include "KernelCore/Sources/Math/Matrix.h"
#include "KernelServ/Sources/Texture/TextureNew.h"

namespace VYN::M3D {

namespace {

// The screen vertex format of the filters' quads (pixels, colour, one
// texture coordinate set).
constexpr int32_t kFilterQuadFormat = 3;

class MATERIAL_FILTER_LINK final : public FILTER_MATERIALS {
 public:
  // Width and height are written only on success, so a caller that gets false still has its own
  // values in them.
  bool GetTextureSize(const COM_INSTANCE& material, int32_t* width, int32_t* height) override {
    KCOM::COMMUNICATOR* object = material.IsNull() ? nullptr : material.GetCommunicator(0);
    COM_INSTANCE texture;
    if (auto* prelit = dynamic_cast<PRELIT_MATERIAL*>(object))
      texture = prelit->GetReference(PRELIT_MATERIAL::REF_FIRST);
    else if (auto* coloured = dynamic_cast<COLOR_PER_VERTEX_MATERIAL*>(object))
      texture = coloured->GetReference(COLOR_PER_VERTEX_MATERIAL::REF_FIRST);
    auto* image = texture.IsNull() ? nullptr : dynamic_cast<KSERV::TEXTURE_NEW*>(texture.GetCommunicator(0));
    if (image == nullptr) return false;
    *width = image->GetWidth();
    *height = image->GetHeight();
    return true;
  }

  bool TakeTextureMatrix(const COM_INSTANCE& material, MATRIX* matrix) override {
    KCORE::SHADER_ABC* shader = ShaderOf(material);
    // False means that no new matrix is waiting, and the caller's matrix is left as it was.
    if (shader == nullptr || (shader->GetFlags() & KCORE::SHADER_ABC::FLAG_TEXTURE_MATRIX) == 0) return false;
    *matrix = shader->GetTextureMatrix();
    // Clearing the bit is what makes the matrix a one-time answer: a second call returns false
    // until the flag is set again.
    shader->SetFlags(shader->GetFlags() & ~KCORE::SHADER_ABC::FLAG_TEXTURE_MATRIX);
    return true;
  }

  void DrawQuad(const COM_INSTANCE& material, const FILTER_QUAD& quad) override {
    RENDER_CONTEXT* context = RENDER_MANAGER::CurrentContext();
    if (context == nullptr) return;
    if (m_quad == nullptr) {
      m_quad = new KCORE::GEOMETRY_DX;
      m_quad->SetKinds(KCORE::GEOMETRY_ABC::KIND_INDEXED_LIST, kFilterQuadFormat);
      m_quad->BuildQuad();
      // The indices stay as built, so the marks are set once and later draws rewrite only
      // positions, coordinates and colours.
      m_quad->SetFlags(m_quad->GetFlags() | KCORE::GEOMETRY_ABC::FLAG_VERTICES_FILLED |
                       KCORE::GEOMETRY_ABC::FLAG_INDICES_FILLED);
    }
    for (uint32_t i = 0; i < 4; ++i) {
      m_quad->SetPosition(i, VECTOR(quad.x[i], quad.y[i], 0.0f));
      m_quad->SetUV(0, i, POINT2D(quad.u[i], quad.v[i]));
      m_quad->SetColor(i, COLOR(quad.colour));
    }
    // The upload must follow the loop, or the draw would use the corners of the previous quad.
    m_quad->UploadVertices();
    m_quad->SetMaterial(&material, ShaderOf(material));
    const int32_t cull = context->GetCullMode();
    context->SetCullMode(0);
    context->SetZWriteEnable(false);
    context->GetStateCache().SetZEnable(false);
    // The pipeline takes the world matrix as an argument; without one, the matrix has to be set on
    // the context before the geometry draws itself.
    if (KCORE::RENDER_PIPELINE_DX* pipeline = context->GetRenderPipeline()) {
      pipeline->DrawGeometryImmediate(m_quad, &MATRIX::IDENTITY);
    } else {
      context->SetWorldMatrix(&MATRIX::IDENTITY);
      m_quad->Draw();
    }
    context->SetCullMode(cull);
    context->SetZWriteEnable(true);
    context->GetStateCache().SetZEnable(true);
    // The kept quad holds no counted reference between draws.
    m_quad->ClearMaterial();
  }

 private:
  // Null for a null reference, for an object that is no material and for a material without a
  // shader.
  static KCORE::SHADER_ABC* ShaderOf(const COM_INSTANCE& material) {
    auto* object = material.IsNull() ? nullptr : dynamic_cast<MATERIAL_ABC*>(material.GetCommunicator(0));
    return object != nullptr ? object->GetShader() : nullptr;
  }

  // Made at the first draw and kept for the program's life, as the filters
  // draw one quad at a time.
  KCORE::GEOMETRY_DX* m_quad = nullptr;
};

MATERIAL_FILTER_LINK s_filterMaterials;

}  // namespace

void InstallFilterMaterials() { FILTER_MATERIALS::Install(&s_filterMaterials); }

}  // namespace VYN::M3D
