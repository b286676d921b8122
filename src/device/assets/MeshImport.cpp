/*
 * Imports meshes through Assimp into ImportedMeshPart records, one per mesh reference in the node
 * tree, each carrying that node's world matrix. ImportMeshFile walks the nodes with its own stack
 * and composes each node's transposed local matrix with its parent's. It then builds either
 * shared, indexed vertices or three vertices per triangle, and gives meshes without normals flat
 * face normals. ImportMeshFileInChild runs the same import through RunInChildProcess and passes
 * the result back as bytes. Those bytes are written by SerialiseParts and read by ParseParts,
 * which must agree on the layout field by field.
 */
#include "device/assets/MeshImport.h"

#include <assimp/Importer.hpp>
#include <assimp/scene.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

const float kIdentityMatrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

namespace {

// Row-major product a times b. With row vectors, v times local times parent applies the node's own
// transform before its parent's.
void Multiply(const float a[16], const float b[16], float out[16]) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            float sum = 0;
            for (int k = 0; k < 4; ++k) sum += a[r * 4 + k] * b[k * 4 + c];
            out[r * 4 + c] = sum;
        }
}

// The importer stores column-vector matrices; the engine multiplies row vectors.
void Transposed(const aiMatrix4x4& m, float out[16]) {
    // aiMatrix4x4 indexes as [row][column], so reading m[c][r] writes the transpose.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) out[r * 4 + c] = m[c][r];
}

// Mesh vertices without normals get (0, 1, 0), which the builders replace with the face normal
// when the face has area. Missing tangents stay zero, and only the first UV channel's x and y are
// taken.
MeshVertex VertexOf(const aiMesh& mesh, unsigned index) {
    MeshVertex vertex{};
    const aiVector3D& p = mesh.mVertices[index];
    vertex.position[0] = p.x;
    vertex.position[1] = p.y;
    vertex.position[2] = p.z;
    if (mesh.mNormals) {
        vertex.normal[0] = mesh.mNormals[index].x;
        vertex.normal[1] = mesh.mNormals[index].y;
        vertex.normal[2] = mesh.mNormals[index].z;
    } else {
        vertex.normal[1] = 1;
    }
    if (mesh.mTangents) {
        vertex.tangent[0] = mesh.mTangents[index].x;
        vertex.tangent[1] = mesh.mTangents[index].y;
        vertex.tangent[2] = mesh.mTangents[index].z;
    }
    if (mesh.mTextureCoords[0]) {
        vertex.texCoord[0] = mesh.mTextureCoords[0][index].x;
        vertex.texCoord[1] = mesh.mTextureCoords[0][index].y;
    }
    return vertex;
}

// Faces that triangulation left as points or lines cannot be drawn as a triangle list.
bool IsTriangle(const aiMesh& mesh, const aiFace& face) {
    // Only the first three indices are range-checked, and they are the only ones the builders
    // read.
    if (face.mNumIndices < 3 || !face.mIndices) return false;
    for (unsigned i = 0; i < 3; ++i)
        if (face.mIndices[i] >= mesh.mNumVertices) return false;
    return true;
}

// The unit normal on the front side of a triangle as the engine winds it (clockwise seen from
// the front, once the importer has made the file left-handed); false when it has no area.
bool FrontNormal(const float* p0, const float* p1, const float* p2, float n[3]) {
    float a[3], b[3];
    for (int k = 0; k < 3; ++k) {
        a[k] = p1[k] - p0[k];
        b[k] = p2[k] - p0[k];
    }
    n[0] = a[1] * b[2] - a[2] * b[1];
    n[1] = a[2] * b[0] - a[0] * b[2];
    n[2] = a[0] * b[1] - a[1] * b[0];
    const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    if (!(length > 0) || !std::isfinite(length)) return false;
    for (int k = 0; k < 3; ++k) n[k] /= length;
    return true;
}

void BuildIndexed(const aiMesh& mesh, ImportedMeshPart& part) {
    // Vertices are copied in mesh order so the file's indices stay valid; any per-plane copies are
    // appended after them.
    part.vertices.reserve(mesh.mNumVertices);
    for (unsigned i = 0; i < mesh.mNumVertices; ++i) part.vertices.push_back(VertexOf(mesh, i));
    part.indices.reserve(static_cast<size_t>(mesh.mNumFaces) * 3);
    // Flat normals for meshes without their own: a vertex shared by faces that do not lie in one
    // plane gets a copy per plane, so every face is shaded by its own normal. Faces without area
    // leave their vertices alone.
    std::vector<std::vector<uint32_t>> copies(mesh.mNormals ? 0 : mesh.mNumVertices);
    for (unsigned f = 0; f < mesh.mNumFaces; ++f) {
        const aiFace& face = mesh.mFaces[f];
        if (!IsTriangle(mesh, face)) continue;
        float n[3];
        // With file normals, or for a face without area, the file's indices are used unchanged.
        if (mesh.mNormals || !FrontNormal(part.vertices[face.mIndices[0]].position,
                                          part.vertices[face.mIndices[1]].position,
                                          part.vertices[face.mIndices[2]].position, n)) {
            for (unsigned i = 0; i < 3; ++i) part.indices.push_back(face.mIndices[i]);
            continue;
        }
        for (unsigned i = 0; i < 3; ++i) {
            const uint32_t original = face.mIndices[i];
            // Holds the vertices already carrying a flat normal for this original vertex: the
            // original itself first, then its copies.
            std::vector<uint32_t>& made = copies[original];
            uint32_t use = UINT32_MAX;
            for (uint32_t c : made) {
                const float* m = part.vertices[c].normal;
                // A dot product above 0.9999 means the normals differ by less than about 0.8
                // degrees; if several copies match, the last one is used.
                if (m[0] * n[0] + m[1] * n[1] + m[2] * n[2] > 0.9999f) use = c;
            }
            if (use == UINT32_MAX) {
                // The first face to reach a vertex overwrites the original's own normal, and each
                // further plane adds a copy. A cube corner shared by three faces ends up as three
                // vertices.
                use = made.empty() ? original : uint32_t(part.vertices.size());
                if (!made.empty()) {
                    // Copied to a local first, since push_back may reallocate and invalidate a
                    // reference into part.vertices.
                    const MeshVertex copy = part.vertices[original];
                    part.vertices.push_back(copy);
                }
                std::memcpy(part.vertices[use].normal, n, sizeof n);
                made.push_back(use);
            }
            part.indices.push_back(use);
        }
    }
    // 16-bit indices address at most 65536 vertices, whatever the face count.
    part.indexBits = mesh.mNumFaces > 65535 || part.vertices.size() > 65535 ? 32 : 16;
}

// Every triangle gets three vertices of its own, so flat normals need no copies; indexBits 0 marks
// a part with no index buffer.
void BuildUnindexed(const aiMesh& mesh, ImportedMeshPart& part) {
    part.vertices.reserve(static_cast<size_t>(mesh.mNumFaces) * 3);
    for (unsigned f = 0; f < mesh.mNumFaces; ++f) {
        const aiFace& face = mesh.mFaces[f];
        if (!IsTriangle(mesh, face)) continue;
        MeshVertex corners[3];
        for (unsigned i = 0; i < 3; ++i) corners[i] = VertexOf(mesh, face.mIndices[i]);
        float n[3];
        if (!mesh.mNormals && FrontNormal(corners[0].position, corners[1].position, corners[2].position, n))
            for (MeshVertex& corner : corners) std::memcpy(corner.normal, n, sizeof n);
        part.vertices.insert(part.vertices.end(), corners, corners + 3);
    }
    part.indexBits = 0;
}

}  // namespace

// parts is cleared on entry and on every caught failure, so a false return leaves it empty.
bool ImportMeshFile(const std::string& path, bool indexed, const float parentMatrix[16],
                    std::vector<ImportedMeshPart>& parts, std::string& error) {
    parts.clear();
    try {
        Assimp::Importer importer;
        const aiScene* scene = importer.ReadFile(path, kMeshImportFlags | kMeshValidateFlag);
        if (!scene || !scene->mRootNode) {
            error = importer.GetErrorString();
            // The importer catches its own allocation failures and keeps only their text.
            if (error == "std::bad_alloc") throw std::bad_alloc();
            if (error.empty()) error = "the file holds no scene";
            return false;
        }
        // Depth-first with an explicit stack: a deeply nested file cannot exhaust the call stack.
        struct Pending {
            const aiNode* node;
            float parent[16];
        };
        // The stack starts with the root node, using the caller's matrix as its parent.
        std::vector<Pending> stack(1);
        stack[0].node = scene->mRootNode;
        std::memcpy(stack[0].parent, parentMatrix, sizeof stack[0].parent);
        while (!stack.empty()) {
            // Copied before pop_back, which would destroy the element a reference points to.
            Pending pending = stack.back();
            stack.pop_back();
            const aiNode& node = *pending.node;
            float local[16], world[16];
            Transposed(node.mTransformation, local);
            Multiply(local, pending.parent, world);
            for (unsigned m = 0; m < node.mNumMeshes; ++m) {
                // Mesh references out of range are skipped rather than read.
                if (node.mMeshes[m] >= scene->mNumMeshes) continue;
                const aiMesh& mesh = *scene->mMeshes[node.mMeshes[m]];
                if (!mesh.mVertices || mesh.mNumVertices == 0) continue;
                ImportedMeshPart part;
                std::memcpy(part.matrix, world, sizeof world);
                if (indexed) BuildIndexed(mesh, part);
                else BuildUnindexed(mesh, part);
                // A part without a single triangle has nothing to draw and no buffer to hold.
                if (part.vertices.empty() || (indexed && part.indices.empty())) continue;
                parts.push_back(std::move(part));
            }
            // Children go on the stack last-first so they are visited in order.
            for (unsigned c = node.mNumChildren; c-- > 0;) {
                if (!node.mChildren[c]) continue;
                Pending child;
                child.node = node.mChildren[c];
                std::memcpy(child.parent, world, sizeof world);
                stack.push_back(child);
            }
        }
    } catch (const std::bad_alloc&) {
        parts.clear();
        error = "out of memory";
        return false;
    } catch (const std::exception& exception) {
        parts.clear();
        error = exception.what();
        return false;
    }
    return true;
}

namespace {

// The child's answer: a status byte, then the error text or the parts, each as its matrix, index
// width, vertex array and index array with their counts.
void Append(std::string& out, const void* data, size_t bytes) { out.append(static_cast<const char*>(data), bytes); }

// Writes raw in-memory bytes of the counts, matrices, vertices and indices, so the reader must
// take the same fields in the same order with the same type sizes. A failure is status byte 0
// followed by the error text, with no length field.
std::string SerialiseParts(bool ok, const std::vector<ImportedMeshPart>& parts, const std::string& error) {
    std::string out(1, ok ? '\1' : '\0');
    if (!ok) return out + error;
    const uint64_t count = parts.size();
    Append(out, &count, sizeof count);
    for (const ImportedMeshPart& part : parts) {
        const uint64_t vertices = part.vertices.size(), indices = part.indices.size();
        Append(out, part.matrix, sizeof part.matrix);
        Append(out, &part.indexBits, sizeof part.indexBits);
        Append(out, &vertices, sizeof vertices);
        Append(out, part.vertices.data(), vertices * sizeof(MeshVertex));
        Append(out, &indices, sizeof indices);
        Append(out, part.indices.data(), indices * sizeof(uint32_t));
    }
    return out;
}

class Reader {
public:
    explicit Reader(const std::string& bytes) : bytes_(bytes) {}
    // Compares against the bytes left rather than computing at_ + size, so a huge size cannot
    // overflow. The answer must not be empty, because at_ starts past the status byte at index 1.
    bool Take(void* out, uint64_t size) {
        if (size > bytes_.size() - at_) return false;
        std::memcpy(out, bytes_.data() + at_, size);
        at_ += size;
        return true;
    }
    uint64_t Left() const { return bytes_.size() - at_; }

private:
    // Refers to the caller's string, which must outlive the reader.
    const std::string& bytes_;
    size_t at_ = 1;
};

// Each count is checked against the bytes left before resize, so a damaged count cannot force a
// huge allocation. Bytes left over after the last part count as damage.
bool ParseParts(const std::string& answer, std::vector<ImportedMeshPart>& parts) {
    Reader reader(answer);
    uint64_t count = 0;
    if (!reader.Take(&count, sizeof count)) return false;
    for (uint64_t i = 0; i < count; ++i) {
        ImportedMeshPart part;
        uint64_t vertices = 0, indices = 0;
        if (!reader.Take(part.matrix, sizeof part.matrix) || !reader.Take(&part.indexBits, sizeof part.indexBits) ||
            !reader.Take(&vertices, sizeof vertices) || vertices > reader.Left() / sizeof(MeshVertex))
            return false;
        part.vertices.resize(vertices);
        if (!reader.Take(part.vertices.data(), vertices * sizeof(MeshVertex)) || !reader.Take(&indices, sizeof indices) ||
            indices > reader.Left() / sizeof(uint32_t))
            return false;
        part.indices.resize(indices);
        if (!reader.Take(part.indices.data(), indices * sizeof(uint32_t))) return false;
        parts.push_back(std::move(part));
    }
    return reader.Left() == 0;
}

}  // namespace

bool ImportMeshFileInChild(const std::string& path, bool indexed, const float parentMatrix[16],
                           std::vector<ImportedMeshPart>& parts, std::string& error, const ChildLimits& limits) {
    parts.clear();
    ChildOutcome outcome = RunInChildProcess(
        [&] {
            std::vector<ImportedMeshPart> imported;
            std::string reason;
            const bool ok = ImportMeshFile(path, indexed, parentMatrix, imported, reason);
            // Out of memory inside the child is turned back into std::bad_alloc instead of being
            // sent as an ordinary error answer.
            if (!ok && reason == "out of memory") throw std::bad_alloc();
            return SerialiseParts(ok, imported, reason);
        },
        limits);
    if (!outcome.completed) {
        // The failure text is appended to "the importer ", so it reads as the rest of that
        // sentence.
        error = "the importer " + outcome.failure;
        return false;
    }
    if (outcome.answer.empty()) {
        error = "the importer's answer was cut short";
        return false;
    }
    // Status byte 0 means the rest of the answer is the child's error text.
    if (outcome.answer[0] == '\0') {
        error = outcome.answer.substr(1);
        return false;
    }
    if (!ParseParts(outcome.answer, parts)) {
        parts.clear();
        error = "the importer's answer was damaged";
        return false;
    }
    return true;
}
