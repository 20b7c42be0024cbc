# One family's job (the Snakefile's rule family): trirec with an argument
# list, in the job's shadow directory. Snakemake runs this with the job's
# values in the object `snakemake`.

import sys

sys.dont_write_bytecode = True
sys.path.insert(0, snakemake.scriptdir)  # noqa: F821 (given by Snakemake)
import trirec_workflow as tw  # noqa: E402

job = snakemake  # noqa: F821
settings = tw.Settings()
vars(settings).update(job.params.settings)
outputs = {key: job.output[key]
           for key in ("report", "events", "maplog", "status")}
status = tw.run_family(
    job.wildcards.family, job.params.family, settings, outputs, job.log[0],
    job.threads, job.resources.mem_mb)
sys.stdout.flush()
sys.stderr.flush()
sys.exit(status)
