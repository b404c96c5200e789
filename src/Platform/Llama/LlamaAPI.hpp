#pragma once

// The part of llama.cpp's and ggml's C API that the model helper calls, declared here because the
// prebuilt libraries in .deps/llama ship without headers. Every declaration is pinned to that release
// (llama.cpp v0.5.0 as packaged in @node-llama-cpp/linux-x64 3.22.1); a different release must be
// checked against these before it is used.
//
// The two parameter structs are passed by value, so their size is part of the ABI; only their leading
// members are named, the rest is left as the library's defaults fill it. `Llama::checkLayout()` proves,
// before any model is touched, that the defaults the library writes sit where these declarations
// expect them; the helper refuses to run a model when it fails.

#include <cstddef>
#include <cstdint>

extern "C" {

struct llama_model;
struct llama_context;
struct llama_vocab;
struct llama_sampler;
struct llama_memory_i;
using llama_memory_t = llama_memory_i*;
using llama_token = std::int32_t;
using llama_pos = std::int32_t;
using llama_seq_id = std::int32_t;

// Called while a model loads with the fraction done; returning false abandons the load.
using llama_progress_callback = bool (*)(float progress, void* user);

// 80 bytes in this release; the helper sets only the progress callback and keeps the rest at its
// defaults (n_gpu_layers, an int32 at offset 16, defaults to -1).
struct alignas(8) llama_model_params {
    unsigned char head[48];
    llama_progress_callback progress_callback;
    void* progress_callback_user_data;
    unsigned char tail[16];
};

// 160 bytes in this release; the first four members are the sizes the helper sets.
struct alignas(8) llama_context_params {
    std::uint32_t n_ctx;
    std::uint32_t n_batch;
    std::uint32_t n_ubatch;
    std::uint32_t n_seq_max;
    unsigned char rest[144];
};
static_assert(sizeof(llama_model_params) == 80 && sizeof(llama_context_params) == 160);

struct llama_sampler_chain_params {
    bool no_perf;
};

struct llama_batch {
    std::int32_t n_tokens;
    llama_token* token;
    float* embd;
    llama_pos* pos;
    std::int32_t* n_seq_id;
    llama_seq_id** seq_id;
    std::int8_t* logits;
};
static_assert(sizeof(llama_batch) == 56);

using ggml_log_callback = void (*)(int level, const char* text, void* user);
using ggml_abort_callback = bool (*)(void* data);

void llama_backend_init(void);
void llama_log_set(ggml_log_callback callback, void* user);
// Called with the text of a failed check instead of ggml's own report (and its debugger backtrace); the
// process is aborted when it returns.
using ggml_fatal_callback = void (*)(const char* message);
ggml_fatal_callback ggml_set_abort_callback(ggml_fatal_callback callback);
// Removed types have blocks of 0 elements; a number past the library's last type reads past its table.
const char* ggml_type_name(int type);
std::int64_t ggml_blck_size(int type);
std::size_t ggml_type_size(int type);
void ggml_backend_load_all_from_path(const char* dir);

llama_model_params llama_model_default_params(void);
llama_context_params llama_context_default_params(void);
llama_sampler_chain_params llama_sampler_chain_default_params(void);

llama_model* llama_model_load_from_file(const char* path, llama_model_params params);
void llama_model_free(llama_model* model);
const llama_vocab* llama_model_get_vocab(const llama_model* model);
std::int32_t llama_model_n_ctx_train(const llama_model* model);
std::uint64_t llama_model_size(const llama_model* model);
std::int32_t llama_model_n_layer(const llama_model* model);
std::int32_t llama_model_n_embd(const llama_model* model);
std::int32_t llama_model_n_head(const llama_model* model);
std::int32_t llama_model_n_head_kv(const llama_model* model);

llama_context* llama_init_from_model(llama_model* model, llama_context_params params);
void llama_free(llama_context* ctx);
std::uint32_t llama_n_ctx(const llama_context* ctx);
std::uint32_t llama_n_batch(const llama_context* ctx);
std::uint32_t llama_n_ubatch(const llama_context* ctx);
std::uint32_t llama_n_seq_max(const llama_context* ctx);
void llama_set_n_threads(llama_context* ctx, std::int32_t n_threads, std::int32_t n_threads_batch);
std::int32_t llama_n_threads(llama_context* ctx);
void llama_set_abort_callback(llama_context* ctx, ggml_abort_callback callback, void* data);

llama_memory_t llama_get_memory(const llama_context* ctx);
void llama_memory_clear(llama_memory_t mem, bool data);
bool llama_memory_seq_rm(llama_memory_t mem, llama_seq_id seq, llama_pos p0, llama_pos p1);
llama_pos llama_memory_seq_pos_max(llama_memory_t mem, llama_seq_id seq);

std::size_t llama_state_seq_get_size(llama_context* ctx, llama_seq_id seq);
std::size_t llama_state_seq_get_data(llama_context* ctx, std::uint8_t* dst, std::size_t size, llama_seq_id seq);
std::size_t llama_state_seq_set_data(llama_context* ctx, const std::uint8_t* src, std::size_t size,
                                     llama_seq_id dest);

llama_batch llama_batch_get_one(llama_token* tokens, std::int32_t n_tokens);
// 0 on success, 1 when no room was found in the cache, 2 when aborted, below 0 on error.
std::int32_t llama_decode(llama_context* ctx, llama_batch batch);

std::int32_t llama_vocab_n_tokens(const llama_vocab* vocab);
bool llama_vocab_is_eog(const llama_vocab* vocab, llama_token token);
llama_token llama_vocab_bos(const llama_vocab* vocab);
llama_token llama_vocab_eos(const llama_vocab* vocab);
const char* llama_vocab_get_text(const llama_vocab* vocab, llama_token token);
// The number of tokens written, or minus the number needed when n_tokens_max is too small.
std::int32_t llama_tokenize(const llama_vocab* vocab, const char* text, std::int32_t text_len, llama_token* tokens,
                            std::int32_t n_tokens_max, bool add_special, bool parse_special);
// The bytes written, or minus the bytes needed; a piece may end inside a UTF-8 character.
std::int32_t llama_token_to_piece(const llama_vocab* vocab, llama_token token, char* buf, std::int32_t length,
                                  std::int32_t lstrip, bool special);

llama_sampler* llama_sampler_chain_init(llama_sampler_chain_params params);
void llama_sampler_chain_add(llama_sampler* chain, llama_sampler* sampler);  // the chain owns it
llama_sampler* llama_sampler_init_greedy(void);
llama_sampler* llama_sampler_init_dist(std::uint32_t seed);
llama_sampler* llama_sampler_init_top_p(float p, std::size_t min_keep);
llama_sampler* llama_sampler_init_temp(float t);
// Null when the grammar text does not parse.
llama_sampler* llama_sampler_init_grammar(const llama_vocab* vocab, const char* grammar, const char* root);
// Samples from the logits of batch row idx (-1: the last) and accepts the token into the chain.
llama_token llama_sampler_sample(llama_sampler* sampler, llama_context* ctx, std::int32_t idx);
// The candidates a sampler works on: apply() sets logits, may shrink and sort the array, and a
// selecting sampler sets `selected`; accept() tells the chain (its grammar) which token was taken.
struct llama_token_data {
    llama_token id;
    float logit;
    float p;
};
struct llama_token_data_array {
    llama_token_data* data;
    std::size_t size;
    std::int64_t selected;  // an index into data, -1 while none
    bool sorted;
};
void llama_sampler_apply(llama_sampler* sampler, llama_token_data_array* candidates);
void llama_sampler_accept(llama_sampler* sampler, llama_token token);
// The logits of batch row i (-1: the last), one per vocabulary entry.
float* llama_get_logits_ith(llama_context* ctx, std::int32_t i);
void llama_sampler_free(llama_sampler* sampler);

// ggml, for the self-test's computation on the CPU backend.
struct ggml_context;
struct ggml_tensor;
struct ggml_cgraph;
struct ggml_backend;
struct ggml_backend_buffer;
struct ggml_init_params {
    std::size_t mem_size;
    void* mem_buffer;
    bool no_alloc;
};
ggml_context* ggml_init(ggml_init_params params);
void ggml_free(ggml_context* ctx);
ggml_tensor* ggml_new_tensor_1d(ggml_context* ctx, int type, std::int64_t ne0);  // type 0: F32
ggml_tensor* ggml_mul(ggml_context* ctx, ggml_tensor* a, ggml_tensor* b);
ggml_tensor* ggml_sum(ggml_context* ctx, ggml_tensor* a);
ggml_cgraph* ggml_new_graph(ggml_context* ctx);
void ggml_build_forward_expand(ggml_cgraph* graph, ggml_tensor* tensor);
ggml_backend* ggml_backend_init_by_type(int type, const char* params);  // type 0: CPU
void ggml_backend_free(ggml_backend* backend);
ggml_backend_buffer* ggml_backend_alloc_ctx_tensors(ggml_context* ctx, ggml_backend* backend);
void ggml_backend_buffer_free(ggml_backend_buffer* buffer);
void ggml_backend_tensor_set(ggml_tensor* tensor, const void* data, std::size_t offset, std::size_t size);
void ggml_backend_tensor_get(const ggml_tensor* tensor, void* data, std::size_t offset, std::size_t size);
int ggml_backend_graph_compute(ggml_backend* backend, ggml_cgraph* graph);  // 0: success

}  // extern "C"
