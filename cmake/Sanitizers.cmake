# With KIV_SANITIZE every target of the build (whisper.cpp included) is instrumented.
if(KIV_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# Fuzz builds instrument all our code for coverage, so libFuzzer is guided by
# the readers it exercises (the fuzz programs add the libFuzzer main).
if(KIV_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
